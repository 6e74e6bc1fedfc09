// PLACEHOLDER: the sending states follow in the next change. Until then a
// send ends at once as a state without a step would (-308).
#include "block_transfer/send_states.h"

#include "block_transfer/completion.h"

namespace bkt {

void runSendStep(int32_t port, PortTransfer& record, uint32_t /*now*/) {
    failBadState(port, record);
}

}  // namespace bkt
