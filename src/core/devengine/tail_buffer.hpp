#pragma once
// The end of one build's output, kept for the failure message. One instance is
// shared by the output reader and the build; every call takes its lock.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace orvane {

class TailBuffer {
public:
    static constexpr std::size_t kKeptLines = 40;
    static constexpr std::size_t kSummaryLines = 12;

    // Adds a line; beyond 40 the oldest go.
    void append(std::string line);
    // The last 12 lines (fewer when fewer were kept), oldest first, joined
    // with a line feed; empty when there are none.
    std::string summary() const;

private:
    mutable std::mutex lock_;
    std::deque<std::string> lines_;
};

}  // namespace orvane
