/*
 * One lock covers append, trim and copy, so each caller gets a consistent tail ending with its own
 * line.
 */
#include "core/actions/log_box.hpp"

namespace orvane {

std::vector<std::string> LogBox::push(std::string line) {
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
    if (lines_.size() > kMaxLines) {
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(lines_.size() - kMaxLines));
    }
    return lines_;
}

}  // namespace orvane
