// The texts of the serial library's codes (-100 .. -107) and of the port
// codes (-1 .. -9), which every protocol library passes on.
#pragma once

#include <cstdint>

namespace xfer {

// The text of a serial-library or port code, or nullptr when it has none.
const char* lineCodeText(int32_t code);

}  // namespace xfer
