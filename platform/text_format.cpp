// SPDX-License-Identifier: MIT
// Bounded formatting into fixed text slots.
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace platform {

int32_t formatText(char* slot, std::size_t slotSize, const char* format, ...) {
    if (slot == nullptr || slotSize == 0) return 0;
    if (format == nullptr) {
        slot[0] = '\0';
        return 0;
    }
    va_list arguments;
    va_start(arguments, format);
    int wanted = std::vsnprintf(slot, slotSize, format, arguments);
    va_end(arguments);
    // After a formatting error the slot's contents cannot be relied on, so it becomes an empty
    // text.
    if (wanted < 0) {
        slot[0] = '\0';
        return 0;
    }
    // vsnprintf returns the uncut length: with slotSize 8, a 12-character text gives 12 but 7 are
    // stored, the last byte holding the zero.
    std::size_t stored = static_cast<std::size_t>(wanted) < slotSize
                             ? static_cast<std::size_t>(wanted)
                             : slotSize - 1;
    return static_cast<int32_t>(stored);
}

}  // namespace platform
