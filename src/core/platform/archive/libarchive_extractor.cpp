/*
 * Unpacks a zip by reading entries one at a time with libarchive and writing each through its disk
 * writer under the canonical destination. Each entry passes the path, type, link and size checks
 * before anything of it is written, and the bytes really produced are counted against one shared
 * budget. Symbolic links are checked twice: as text when met, and by resolving them on disk after
 * the writer is closed. The first failure in the entry loop ends the extraction and leaves what
 * was already written.
 */
#include "core/platform/archive/libarchive_extractor.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/fault_point.hpp"

namespace orvane::platform {

namespace {

namespace fs = std::filesystem;

// Without ARCHIVE_EXTRACT_PERM the process umask applies to the modes.
// ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS must stay out: the writer is given absolute paths, made
// by joined() from the root.
constexpr int kDiskFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;
constexpr std::size_t kReadBlockBytes = 64 * 1024;

struct ReaderDeleter {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriterDeleter {
    // Also closes a writer that is still open, so the early returns in extractZip need no cleanup
    // of their own.
    void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// Entry names come from the archive: keep the error one line.
std::string shown(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    // The cast matters where char is signed: the bytes of a UTF-8 name would be negative, count as
    // below 0x20 and all turn into "?".
    for (char c : name) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
}

std::string errorOf(archive* handle) {
    // libarchive returns null when it has recorded no error text, and a std::string must not be
    // built from null.
    const char* text = archive_error_string(handle);
    return text != nullptr ? std::string(text) : std::string("未知错误");
}

Unexpected<ToolFailure> failure(std::string line) { return unexpected(ToolFailure{std::move(line), std::nullopt}); }

Unexpected<ToolFailure> refused(std::string_view name, std::string_view why) {
    return failure("条目“" + shown(name) + "”" + std::string(why) + "，已拒绝");
}

enum class PathProblem { none, absolute, parentStep };

// Splits on "/" and drops empty and "." steps.
PathProblem splitEntryPath(std::string_view path, std::vector<std::string>& components) {
    // "a//./b/" gives {a, b}. "a/../b" is a parentStep although it would stay inside, so no later
    // code has to resolve "..". An empty path or "./" gives no components and no problem; callers
    // must handle that case.
    components.clear();
    if (!path.empty() && path.front() == '/') return PathProblem::absolute;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view step = path.substr(at, end - at);
        if (step == "..") return PathProblem::parentStep;
        if (!step.empty() && step != ".") components.emplace_back(step);
        at = end + 1;
    }
    return PathProblem::none;
}

// Read as written, from the folder the link lies in, without resolving links.
bool targetStaysInside(const std::vector<std::string>& linkComponents, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    // Depth is the number of folders between the root and the link. For "a/b/link" it starts at 2:
    // "../../x" goes 1, 0, 1 and is accepted, while "../../../x" reaches -1 and is refused. The
    // test is made at every step, so a target that leaves the root and comes back is refused too.
    long depth = static_cast<long>(linkComponents.size()) - 1;
    std::size_t at = 0;
    while (at <= target.size()) {
        std::size_t end = target.find('/', at);
        if (end == std::string_view::npos) end = target.size();
        std::string_view step = target.substr(at, end - at);
        if (step == "..") {
            if (--depth < 0) return false;
        } else if (!step.empty() && step != ".") {
            ++depth;
        }
        at = end + 1;
    }
    return true;
}

// Leaves out the side files in which macOS archives keep metadata: the top-level "__MACOSX" folder
// and names starting with "._" at any depth. `components` must not be empty, as front() is read
// unchecked.
bool skipped(const std::vector<std::string>& components) {
    if (components.front() == "__MACOSX") return true;
    for (const std::string& step : components) {
        if (step.size() >= 2 && step[0] == '.' && step[1] == '_') return true;
    }
    return false;
}

// The first folder on the way to the entry that is a symbolic link on disk.
bool runsThroughLink(const fs::path& root, const std::vector<std::string>& components) {
    fs::path at = root;
    // Stops before the last component: for "a/b/c" it looks at "a" and "a/b", not at the entry
    // itself. lstat is needed, since stat would follow a link and report what it points to.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        at /= components[i];
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) return false;  // not there yet: created as a folder
        if (S_ISLNK(info.st_mode)) return true;
    }
    return false;
}

// Zip names flagged as UTF-8 are converted to the thread's locale, which in a
// program that never called setlocale is "C" and cannot hold them. File
// names on Linux are UTF-8 bytes, so unpack under a UTF-8 locale.
class ScopedUtf8Locale {
public:
    ScopedUtf8Locale() : locale_(::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr)) {
        // uselocale changes the calling thread alone and returns what was set before, which the
        // destructor puts back. If the locale could not be made, both steps are skipped and the
        // thread keeps its own.
        if (locale_ != nullptr) previous_ = ::uselocale(locale_);
    }
    ~ScopedUtf8Locale() {
        if (locale_ == nullptr) return;
        ::uselocale(previous_);
        ::freelocale(locale_);
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = nullptr;
};

// Compares whole path steps, so for root "/r" the path "/rs" becomes "../rs" and is outside, where
// a text prefix test would accept it. The root itself becomes "." and counts as inside. Nothing is
// resolved here, so both paths must already be canonical.
bool isInside(const fs::path& root, const fs::path& path) {
    fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

std::string joined(const fs::path& root, const std::vector<std::string>& components) {
    fs::path path = root;
    for (const std::string& step : components) path /= step;
    return path.string();
}

}  // namespace

std::optional<std::uint64_t> availableBytes(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

LibarchiveExtractor::LibarchiveExtractor(ExtractionLimits limits, FreeSpaceProbe freeSpace)
    : limits_(limits), freeSpace_(freeSpace ? std::move(freeSpace) : FreeSpaceProbe(availableBytes)) {}

Expected<void, ToolFailure> LibarchiveExtractor::extractZip(const fs::path& archivePath,
                                                            const fs::path& destination) const {
    std::error_code ec;
    // libarchive refuses to write through links; a canonical root has none of its own.
    const fs::path root = fs::canonical(destination, ec);
    if (ec || !fs::is_directory(root, ec)) return failure("解包目录不存在：" + destination.string());

    std::uint64_t budget = limits_.maxExpandedBytes;
    bool spaceIsTheBound = false;
    // The smaller bound wins, and the flag remembers which one for the message: a limit of 32 GiB
    // with 10 GiB free gives a budget of 10 GiB and a "disk space" failure. When the probe has no
    // answer, the limit stands alone. Free space is asked once, before the first write.
    if (auto free = freeSpace_(root); free && *free < budget) {
        budget = *free;
        spaceIsTheBound = true;
    }
    auto overBudget = [&](std::string_view name) {
        if (spaceIsTheBound) {
            return failure("磁盘空间不足（可用 " + std::to_string(budget) + " 字节），解包在条目“" + shown(name) +
                           "”处停止");
        }
        return failure("解包后的内容超过上限（" + std::to_string(budget) + " 字节），解包在条目“" + shown(name) +
                       "”处停止");
    };

    ScopedUtf8Locale utf8;
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    std::unique_ptr<archive_entry, EntryDeleter> target(archive_entry_new());
    if (!reader || !writer || !target) return failure("无法为解包分配内存");
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(writer.get(), kDiskFlags);
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), kReadBlockBytes) != ARCHIVE_OK) {
        return failure("无法读取压缩包 " + archivePath.string() + "：" + errorOf(reader.get()));
    }

    std::uint64_t written = 0;
    std::vector<std::string> components;
    std::vector<std::string> linkTargetComponents;
    std::vector<std::pair<fs::path, std::string>> links;  // on disk, entry name
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // libarchive's codes fall with severity, so "below ARCHIVE_WARN" means a real failure and
        // entries with a mere warning go on. The end of the archive is a code of its own and is
        // tested first, as no entry comes with it.
        if (status < ARCHIVE_WARN) {
            return failure("无法读取压缩包 " + archivePath.string() + "：" + errorOf(reader.get()));
        }
        const char* rawName = archive_entry_pathname(entry);
        if (rawName == nullptr) return failure("压缩包 " + archivePath.string() + " 中有一个条目没有可用的名称");
        const std::string name = rawName;

        switch (splitEntryPath(name, components)) {
            case PathProblem::absolute: return refused(name, "使用绝对路径");
            case PathProblem::parentStep: return refused(name, "的路径含有“..”");
            case PathProblem::none: break;
        }
        // Comes after the path check, so "__MACOSX/../x" is refused and not silently skipped. The
        // empty test must stay first, because skipped() reads the first component.
        if (components.empty() || skipped(components)) continue;

        const char* hardlink = archive_entry_hardlink(entry);
        const mode_t type = archive_entry_filetype(entry);
        if (hardlink == nullptr && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            return refused(name, "不是文件、文件夹或链接");
        }
        // Has to be asked for every entry, since an earlier one may have put the link there: after
        // a link "lib", an entry "lib/x" is refused.
        if (runsThroughLink(root, components)) return refused(name, "的路径经过一个链接");

        // The entry is reused, so it is cleared first, or the link target of the one before would
        // remain. Only the stat data, the rebuilt path, and a checked link target are carried over
        // from the archive.
        archive_entry_clear(target.get());
        archive_entry_copy_stat(target.get(), archive_entry_stat(entry));
        archive_entry_copy_pathname(target.get(), joined(root, components).c_str());
        // Without a known size the disk writer must take what the data brings.
        if (!archive_entry_size_is_set(entry)) archive_entry_unset_size(target.get());
        if (hardlink != nullptr) {
            // A hard link names its target from the archive root, not from its own folder as a
            // symbolic link does, so the entry path rules apply to it and the root is put in
            // front.
            if (splitEntryPath(hardlink, linkTargetComponents) != PathProblem::none ||
                linkTargetComponents.empty()) {
                return refused(name, "是指向解包目录之外的硬链接（" + shown(hardlink) + "）");
            }
            if (runsThroughLink(root, linkTargetComponents)) return refused(name, "的链接目标经过一个链接");
            archive_entry_copy_hardlink(target.get(), joined(root, linkTargetComponents).c_str());
        } else if (type == AE_IFLNK) {
            const char* linkTarget = archive_entry_symlink(entry);
            if (linkTarget == nullptr || !targetStaysInside(components, linkTarget)) {
                return refused(name, "是指向解包目录之外的链接（" + shown(linkTarget ? linkTarget : "") + "）");
            }
            archive_entry_copy_symlink(target.get(), linkTarget);
            // Remembered with its original name, so that the check after the loop can report the
            // entry as the archive spells it.
            links.emplace_back(joined(root, components), name);
        }

        // Refuses an entry on its declared size before its file is created: with a budget of 100
        // and 70 written, 31 is refused and 30 passes. The test for a positive size keeps a
        // negative one out of the unsigned cast.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > budget - written) {
            return overBudget(name);
        }
        if (archive_write_header(writer.get(), target.get()) < ARCHIVE_WARN) {
            return failure("无法写入条目“" + shown(name) + "”：" + errorOf(writer.get()));
        }
        if (type == AE_IFREG) {
            for (;;) {
                const void* block = nullptr;
                std::size_t size = 0;
                la_int64_t offset = 0;
                int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) break;
                if (read < ARCHIVE_WARN) {
                    return failure("无法读取条目“" + shown(name) + "”：" + errorOf(reader.get()));
                }
                // Counts real bytes, since a declared size may be missing or wrong. `written`
                // never exceeds `budget`, so the subtraction cannot wrap, whereas adding `size`
                // first could.
                if (size > budget - written) return overBudget(name);
                written += size;
                // A warning here means bytes were dropped (more data than the entry declared).
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    return failure("无法写入条目“" + shown(name) + "”：" + errorOf(writer.get()));
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            return failure("无法写入条目“" + shown(name) + "”：" + errorOf(writer.get()));
        }
        faultPoint("unpack");
    }
    // Applies the folders' own modes and times, held back until their content was in.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return failure("无法完成解包：" + errorOf(writer.get()));
    }

    // Each link was checked as written; together they can still lead out (a
    // link to "." lets another's ".." climb past the root). Resolve them now
    // that all are in place, and take away any that leads out.
    std::optional<Unexpected<ToolFailure>> firstRefusal;
    for (const auto& [path, name] : links) {
        std::error_code linkError;
        if (!fs::is_symlink(fs::symlink_status(path, linkError))) continue;  // replaced by a later entry
        fs::path linkTarget = fs::read_symlink(path, linkError);
        // The folder must exist, but the target need not: weakly_canonical resolves the part that
        // exists and keeps the rest, so a dangling link inside the root is accepted. For root "/r"
        // with "a" pointing to "." and "b" to "a/..", "b" passes the text check but resolves to
        // "/" here. An error at any step counts as leading out.
        fs::path folder = linkError ? fs::path() : fs::canonical(path.parent_path(), linkError);
        fs::path resolved = linkError ? fs::path() : fs::weakly_canonical(folder / linkTarget, linkError);
        if (linkError || !isInside(root, resolved)) {
            if (!firstRefusal) {
                firstRefusal = refused(name, "是指向解包目录之外的链接（" + shown(linkTarget.string()) + "）");
            }
            // Removes the link itself, not what it points to. The loop then goes on, so later
            // links are checked too, though only the first refusal is returned.
            fs::remove(path, linkError);
        }
    }
    if (firstRefusal) return std::move(*firstRefusal);
    return {};
}

}  // namespace orvane::platform

