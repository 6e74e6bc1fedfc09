// The confinement of received names.
#include "transfer_common/received_name.h"

#include <cstring>

namespace xfer {

int32_t lastNameComponent(char* destination, const char* name, int32_t max) {
    const char* start = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == ':' || *p == '/' || *p == '\\') start = p + 1;
    }
    int32_t n = 0;
    while (n < max && start[n] != '\0') {
        destination[n] = start[n];
        ++n;
    }
    destination[n] = '\0';
    return n;
}

bool acceptableReceivedName(const char* name) {
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        return false;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace xfer
