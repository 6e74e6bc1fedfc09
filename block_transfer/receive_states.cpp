// PLACEHOLDER: the receiving states are not written yet. Until they are, a
// receive ends at once as a state without a step would (-308).
#include "block_transfer/receive_states.h"

#include "block_transfer/completion.h"

namespace bkt {

void runReceiveStep(int32_t port, PortTransfer& record, uint32_t /*now*/) {
    failBadState(port, record);
}

}  // namespace bkt
