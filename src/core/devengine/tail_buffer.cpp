/*
 * Holds a sliding window of output lines under one mutex, dropping the oldest from the front, and
 * joins the newest on request.
 */
#include "core/devengine/tail_buffer.hpp"

namespace orvane {

void TailBuffer::append(std::string line) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(std::move(line));
    while (lines_.size() > kKeptLines) lines_.pop_front();
}

std::string TailBuffer::summary() const {
    std::lock_guard<std::mutex> guard(lock_);
    // With 40 lines kept, first is 28; without the test, fewer than 12 would wrap around.
    std::size_t first = lines_.size() > kSummaryLines ? lines_.size() - kSummaryLines : 0;
    std::string joined;
    for (std::size_t i = first; i < lines_.size(); ++i) {
        if (i > first) joined += '\n';
        joined += lines_[i];
    }
    return joined;
}

}  // namespace orvane
