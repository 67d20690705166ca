/*
 * Reads both environment variables once per process and, on each hit, appends the trace line
 * before it considers the kill, so the fatal hit is in the trace as well.
 */
#include "core/base/fault_point.hpp"

#ifdef ORVANE_FAULT_POINTS

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace orvane {

namespace {

struct Setting {
    std::string name;
    long hit = 1;
    const char* trace = nullptr;
};

const Setting& setting() {
    static const Setting value = [] {
        Setting s;
        s.trace = std::getenv("ORVANE_FAULT_TRACE");
        if (const char* wanted = std::getenv("ORVANE_FAULT_POINT")) {
            s.name = wanted;
            // The last colon splits name from count: "a:b:3" means the third hit of "a:b". A count
            // that is zero, negative or not a number becomes 1.
            if (auto colon = s.name.rfind(':'); colon != std::string::npos) {
                s.hit = std::max(1L, std::strtol(s.name.c_str() + colon + 1, nullptr, 10));
                s.name.resize(colon);
            }
        }
        return s;
    }();
    return value;
}

}  // namespace

void faultPoint(const char* name) {
    const Setting& s = setting();
    if (s.trace != nullptr) {
        const int fd = ::open(s.trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            std::string line = std::string(name) + "\n";
            (void)!::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    if (s.name.empty() || s.name != name) return;
    // One counter is enough, since other names have returned above. The mutex gives concurrent
    // hits distinct counts.
    static std::mutex mutex;
    static long hits = 0;
    std::lock_guard lock(mutex);
    if (++hits == s.hit) ::kill(::getpid(), SIGKILL);
}

}  // namespace orvane

#endif
