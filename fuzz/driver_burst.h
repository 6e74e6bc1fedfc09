/* SPDX-License-Identifier: MIT */
// A burst of driver calls as a harness's input asks for one: the next input
// byte picks 1..16 calls, and the calls of the whole input stay within a
// limit so that every input ends quickly. Each result must be one the driver
// may give.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_sandbox.h"

namespace fuzzsupport {

// driver() makes one call and returns its result; valid(result) says whether
// the driver may give it; name is the driver's, for the report.
template <typename Driver, typename Valid>
void driverBurst(FuzzInput& in, int& calls, int limit, const char* name, Driver driver,
                 Valid valid) {
    for (int i = in.byte() % 16; i >= 0 && calls < limit; --i) {
        ++calls;
        int32_t r = driver();
        FUZZ_CHECK(valid(r), std::string(name) + " result " + std::to_string(r));
    }
}

}  // namespace fuzzsupport
