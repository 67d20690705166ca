#pragma once
// The tail of one developer build's output, shared between the build's reader
// thread and whoever reads the progress.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {

class LogBox {
public:
    static constexpr std::size_t kMaxLines = 120;

    // Appends a line and returns a copy of the kept lines (oldest first, at
    // most kMaxLines). Any thread.
    std::vector<std::string> push(std::string line);

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace orvane
