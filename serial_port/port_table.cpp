// SPDX-License-Identifier: MIT
// The table of open ports, indexed 0..255.
#include <array>

#include "serial_port/plk64.h"
#include "serial_port/port_backend.h"

namespace plk {
namespace {

// Owns the backends in a static table built on first use, where an empty slot means a closed port.
// Attaching fills a slot, lookups lend raw pointers, and detaching ends their validity.
std::array<std::unique_ptr<PortBackend>, kPortCount>& portTable() {
    static std::array<std::unique_ptr<PortBackend>, kPortCount> table;
    return table;
}

bool validIndex(int32_t port) {
    return port >= 0 && port < kPortCount;
}

}  // namespace

// Ownership passes in even on refusal: the backend is then destroyed with the parameter.
int32_t attachBackend(int32_t port, std::unique_ptr<PortBackend> backend) {
    if (!validIndex(port)) return PLK_BAD_PORT;
    if (!backend) return PLK_MEMORY;
    auto& slot = portTable()[static_cast<std::size_t>(port)];
    if (slot) return PLK_ALREADY_OPEN;
    slot = std::move(backend);
    return 0;
}

PortBackend* backendOf(int32_t port) {
    if (!validIndex(port)) return nullptr;
    return portTable()[static_cast<std::size_t>(port)].get();
}

const std::unique_ptr<PortBackend>* backendSlots() {
    return portTable().data();
}

int32_t detachBackend(int32_t port) {
    if (!validIndex(port)) return PLK_BAD_PORT;
    auto& slot = portTable()[static_cast<std::size_t>(port)];
    if (!slot) return PLK_NOT_OPEN;
    // The slot is emptied before the backend is destroyed, so a lookup made from its destructor
    // finds the port closed.
    slot.reset();
    return 0;
}

}  // namespace plk
