// SPDX-License-Identifier: MIT
#include "serial_port/tty/descriptor_writer.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "serial_port/plk64.h"

namespace plk {

int32_t DescriptorWriter::put(const uint8_t* bytes, std::size_t count, int32_t result) {
    if (!gathering_) return putNow(bytes, count, result);
    if (failed_) {
        // The line failed before: these characters go straight out, so that
        // each write on a failed line answers with the error.
        held_.append(bytes, count);
        return flush() ? result : PLK_IO_ERROR;
    }
    if (held_.size() >= holdCapacity()) flush();
    if (held_.size() >= txLimit_ || (held_.size() + outputQueueBound_ >= txLimit_ &&
                                     held_.size() + outputQueue() >= txLimit_)) {
        return PLK_BUFFERS;
    }
    held_.append(bytes, count);
    // A full buffer goes out now; a failure shows at the next put.
    if (held_.size() >= holdCapacity()) flush();
    return result;
}

int32_t DescriptorWriter::putNow(const uint8_t* bytes, std::size_t count, int32_t result) {
    // Characters the descriptor did not take before go first; when they
    // cannot, they are lost (the next read reports it) and so is this write.
    if (!held_.empty() && !flush()) return PLK_IO_ERROR;
    if (!hasRoom()) return PLK_BUFFERS;
    bool earlier = !held_.empty();
    held_.append(bytes, count);
    if (flush()) return result;
    // This write's own characters are answered by its error; only those
    // accepted before are a loss for the next read to report.
    lost_ = earlier;
    return PLK_IO_ERROR;
}

bool DescriptorWriter::flush() {
    while (!held_.empty()) {
        long n = writeDescriptor(held_.front(), held_.size());
        if (n < 0) {
            // The descriptor is gone or broken: what was held cannot go out.
            held_.clear();
            failed_ = true;
            lost_ = true;
            return false;
        }
        if (n == 0) break;
        held_.discard(static_cast<std::size_t>(n));
    }
    failed_ = false;
    return true;
}

std::size_t DescriptorWriter::queued() {
    return held_.size() + outputQueue();
}

bool DescriptorWriter::hasRoom() {
    if (held_.size() + outputQueueBound_ < txLimit_) return true;
    return held_.size() + outputQueue() < txLimit_;
}

long DescriptorWriter::writeDescriptor(const uint8_t* bytes, std::size_t count) {
    for (;;) {
        ssize_t n = ::write(fd_, bytes, count);
        if (n >= 0) {
            outputQueueBound_ += static_cast<std::size_t>(n);
            return static_cast<long>(n);
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

// TIOCOUTQ on a tty (SIOCOUTQ, the same request, on a socket); a descriptor
// without an output queue of its own counts 0.
std::size_t DescriptorWriter::outputQueue() {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
    outputQueueBound_ = static_cast<std::size_t>(queued);
    return outputQueueBound_;
}

}  // namespace plk
