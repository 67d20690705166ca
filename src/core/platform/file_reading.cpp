/*
 * Reads a file into a string in one open-check-read pass over a single descriptor. The reported
 * size sets the first buffer, and the loop then reads until end of file, growing the buffer up to
 * the cap.
 */
#include "core/platform/file_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "core/platform/unique_fd.hpp"

namespace orvane::platform {

Expected<std::string, FileReadError> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // Reads errno when called, so it must directly follow the failed call.
    const auto systemError = [] { return unexpected(FileReadError{FileReadError::Kind::system, errno}); };
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return systemError();
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // name is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) return systemError();
    if (!S_ISREG(info.st_mode)) return unexpected(FileReadError{FileReadError::Kind::notRegularFile, 0});
    const auto tooLarge = [] { return unexpected(FileReadError{FileReadError::Kind::tooLarge, 0}); };
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes) return tooLarge();

    // The size is only a hint: /proc files report 0, and a file may grow.
    std::string content;
    content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            // Usually the size was right: one byte tells, before the buffer
            // doubles for nothing.
            if (filled > 0 && filled == static_cast<std::size_t>(info.st_size)) {
                char probe;
                ssize_t extra = ::read(fd.get(), &probe, 1);
                if (extra < 0 && errno == EINTR) continue;
                if (extra < 0) return systemError();
                if (extra == 0) break;
                if (filled >= maxBytes) return tooLarge();
                // filled is below maxBytes here, so the buffer gains room: 100 bytes grow to 4096,
                // 5000 to 10000, unless the cap is lower.
                content.resize(std::min(maxBytes, std::max<std::size_t>(content.size() * 2, 4096)));
                content[filled++] = probe;
                continue;
            }
            // A full buffer at the cap is not yet too large: a file of exactly maxBytes is
            // accepted, and only one more byte refuses it.
            if (content.size() >= maxBytes) {
                char probe;
                ssize_t extra = ::read(fd.get(), &probe, 1);
                if (extra > 0) return tooLarge();
                if (extra < 0 && errno == EINTR) continue;
                if (extra < 0) return systemError();
                break;
            }
            content.resize(std::min(maxBytes, std::max<std::size_t>(content.size() * 2, 4096)));
        }
        ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return systemError();
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // Cuts the unused tail, which resize() filled with zero bytes; a file that shrank while being
    // read ends here too.
    content.resize(filled);
    return content;
}

}  // namespace orvane::platform
