#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <thread>

#include "core/platform/diskimage/disk_image_mounter.hpp"
#include "core/platform/unique_fd.hpp"
#include "core/text/uuid.hpp"
#include "installer_fixture.hpp"
#include "support/archive/archive_writer.hpp"
#include "support/http/loopback_server.hpp"
#include "support/http/short_speed_window_client.hpp"

namespace orvane::testing {
namespace {

// The tool and its manifest carry the same id and bundle identifier. Only the bundle name varies,
// for the tests of how the installed folder gets its name. The first of the two display names is
// the one expected in progress reports.
ManagedTool makeTool(std::string bundleName = "Tool.app") {
    ManagedTool tool;
    tool.id = "tool";
    tool.bundleId = "com.orvane.Tool";
    ToolManifest manifest;
    manifest.id = "tool";
    manifest.bundleId = "com.orvane.Tool";
    manifest.name = {"工具", "Tool"};
    manifest.appBundleName = std::move(bundleName);
    tool.manifest = manifest;
    return tool;
}

// The version is fixed at 2.0, which is why the expected messages say v2.0 whatever is served.
// Without a digest argument the release has none, and the signing rule for such downloads applies.
ReleaseChannelInfo makeRelease(std::string url, ArchiveType type = ArchiveType::zip,
                               std::optional<std::string> sha256 = std::nullopt) {
    ReleaseChannelInfo r;
    r.version = "2.0";
    r.downloadURL = std::move(url);
    r.archiveType = type;
    r.sha256 = std::move(sha256);
    return r;
}

// The installer's digest function reads a file, so the bytes go through `scratch` first. A failure
// is recorded and gives an empty string, which as a release digest would count as none.
std::string sha256Of(const std::string& bytes, const fs::path& scratch) {
    writeFile(scratch, bytes);
    auto digest = AtomicInstaller::sha256Hex(scratch);
    EXPECT_TRUE(digest);
    return digest ? *digest : std::string();
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

class RemoteInstallTest : public InstallerTest {
protected:
    // The zip of a bundle of version `version`, with `extra` bytes of
    // incompressible payload.
    std::string zipOf(const std::string& version, std::size_t extra = 0, const std::string& prefix = "Tool.app") {
        // The prefix is not part of the folder name, so two calls that differ only in it share a
        // folder and overwrite out.zip. The caller holds the bytes already read, so the earlier
        // archive is unaffected.
        const fs::path folder = sources / ("zip-" + version + "-" + std::to_string(extra));
        fs::path bundle = makeAppBundle(folder, "Tool.app", "com.orvane.Tool", version);
        if (extra > 0) {
            // A fixed seed gives the same noise on every run. Noise hardly compresses, so the zip
            // stays about `extra` bytes long and the download has a size the test can count on.
            std::mt19937 random(7);
            std::string noise(extra, '\0');
            for (char& c : noise) c = static_cast<char>(random());
            writeFile(bundle / "Contents" / "Resources" / "noise.bin", noise);
        }
        // Entries are named from the prefix, not from the folder on disk: "Folder/Tool.app" puts
        // the bundle one level below the archive's root.
        writeZip(folder / "out.zip", entriesOfTree(bundle, prefix));
        return readFile(folder / "out.zip");
    }

    // Uses a new installer on the base platform for each call. Tests that need another platform or
    // application folder call installFromRemote themselves.
    Expected<InstallOutcome, InstallerError> install(const ReleaseChannelInfo& release, ReportLog* log = nullptr,
                                                     const ManagedTool& tool = makeTool()) {
        return installer().installFromRemote(tool, release, 3, false, true, log ? log->handler() : nullptr);
    }

    LoopbackServer server{LoopbackServer::Scheme::http};
};

TEST_F(RemoteInstallTest, ZipWithDigestReportsEveryStep) {
    const std::string zip = zipOf("2.0", 300 * 1024);
    server.serve("/tool.zip", zip, 200, "application/zip");
    ReportLog log;
    auto outcome = install(
        makeRelease(server.url("/tool.zip"), ArchiveType::zip, " " + upper(sha256Of(zip, dir / "scratch")) + "\n"),
        &log);
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 2.0");
    EXPECT_EQ(outcome->installedVersion, "2.0");

    const auto reports = log.reports();
    ASSERT_GE(reports.size(), 7u);
    EXPECT_EQ(reports.front().message, "正在下载 v2.0…");
    EXPECT_EQ(reports.front().fraction, 0.05);
    // The download's own reports: at most 0.6, never going back, the last 0.6.
    std::size_t i = 1;
    double previous = 0;
    for (; i < reports.size() && reports[i].phase == TaskPhase::downloading; ++i) {
        const double f = reports[i].fraction;
        EXPECT_LE(f, 0.6);
        EXPECT_GE(f, previous);
        previous = f;
        EXPECT_EQ(reports[i].message, "正在下载 v2.0（" + std::to_string(static_cast<int>(f * 100)) + "%）");
    }
    EXPECT_EQ(reports[i - 1].message, "正在下载 v2.0（60%）");
    std::vector<std::pair<double, std::string>> rest;
    for (; i < reports.size(); ++i) rest.emplace_back(reports[i].fraction, reports[i].message);
    EXPECT_EQ(rest, (std::vector<std::pair<double, std::string>>{{0.65, "正在校验 SHA-256 完整性…"},
                                                                 {0.75, "正在静默解包 ZIP…"},
                                                                 {0.82, "正在验证应用签名完整性…"},
                                                                 {0.94, "正在原子替换 Tool.app…"},
                                                                 {1.0, "已安装 v2.0"}}));
    for (const auto& r : reports) {
        EXPECT_EQ(r.toolId, "tool");
        EXPECT_EQ(r.toolName, "工具");
    }
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("User-Agent"), "OrvaneTools/0.1");
    expectNoLeftovers();
}

TEST_F(RemoteInstallTest, DownloadPercentIsCutTowardZero) {
    // 3 of 4 blocks give 0.75 × 0.6, which is just below 0.45 in binary: the message shows 44.
    constexpr std::size_t block = 64 * 1024;
    server.route("/tool.zip", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(4 * block, "application/zip",
                                      [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset != 0) return false;
                                          const std::string bytes(4 * block, 'x');
                                          // A pause inside the third block, so its completion passes the 0.12 s rule.
                                          sink.write(bytes.data(), 3 * block - 1);
                                          std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                          sink.write(bytes.data(), block + 1);
                                          return true;
                                      });
    });
    ReportLog log;
    (void)install(makeRelease(server.url("/tool.zip")), &log);
    std::vector<std::string> downloading;
    for (const auto& r : log.reports()) {
        if (r.phase == TaskPhase::downloading) downloading.push_back(r.message);
    }
    EXPECT_EQ(downloading, (std::vector<std::string>{"正在下载 v2.0…", "正在下载 v2.0（15%）", "正在下载 v2.0（44%）",
                                                     "正在下载 v2.0（60%）"}));
}

TEST_F(RemoteInstallTest, WithoutLengthOrDigestOnlyTheClosingDownloadReport) {
    // Without an announced length there is no total to divide by, so no percentage can be worked
    // out while bytes arrive.
    server.serveWithoutLength("/tool.zip", zipOf("2.0", 200 * 1024));
    ReportLog log;
    // A digest of white space only counts as no digest, so the checksum step is left out.
    auto outcome = install(makeRelease(server.url("/tool.zip"), ArchiveType::zip, std::string(" \n")), &log);
    ASSERT_TRUE(outcome) << outcome.error().description();
    const auto messages = log.messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0], "正在下载 v2.0…");
    EXPECT_EQ(messages[1], "正在下载 v2.0（60%）");
    EXPECT_EQ(messages[2], "正在静默解包 ZIP…") << "no digest step without a digest";
}

TEST_F(RemoteInstallTest, FailuresLeaveNoStagingAndTheAppAlone) {
    AtomicInstaller inst = installer();
    installVersion(inst, "1.0");
    const std::string good = zipOf("2.0");
    server.serve("/good.zip", good);
    server.serve("/missing.zip", "nope", 404);
    server.serve("/nested.zip", zipOf("2.0", 0, "Folder/Tool.app"));
    writeZip(dir / "hostile.zip",
             {ArchiveEntry::file("Tool.app/Contents/Info.plist", "x"), ArchiveEntry::file("../../escaped.txt", "out")});
    server.serve("/hostile.zip", readFile(dir / "hostile.zip"));
    server.route("/huge.zip", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(std::size_t{9} << 30, "application/zip",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          sink.write("PK", 2);
                                          return false;
                                      });
    });
    const std::string digest = sha256Of(good, dir / "scratch");
    const std::string wrong(64, 'a');

    struct Case {
        const char* what;
        ReleaseChannelInfo release;
        std::string description;  // empty: only the kind is checked
        InstallerError::Kind kind;
    };
    const Case cases[] = {
        {"not found", makeRelease(server.url("/missing.zip")), "下载失败：HTTP 404",
         InstallerError::Kind::downloadFailed},
        {"digest differs", makeRelease(server.url("/good.zip"), ArchiveType::zip, wrong),
         "SHA-256 校验失败（期望 aaaaaaaaaaaa…，实际 " + digest.substr(0, 12) + "…）",
         InstallerError::Kind::checksumMismatch},
        {"bundle only in a sub-folder", makeRelease(server.url("/nested.zip")), "安装包中未找到 .app 应用包",
         InstallerError::Kind::appBundleNotFound},
        {"entry outside the folder", makeRelease(server.url("/hostile.zip")), "",
         InstallerError::Kind::extractionFailed},
        {"announced length over the cap", makeRelease(server.url("/huge.zip"), ArchiveType::zip, digest), "",
         InstallerError::Kind::transfer},
        {"no address", makeRelease("not an address"), "下载地址无效：not an address",
         InstallerError::Kind::invalidDownloadURL},
        {"plain http off the machine without a digest", makeRelease("http://192.0.2.1/tool.zip"), "",
         InstallerError::Kind::transfer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto outcome = inst.installFromRemote(makeTool(), c.release, 3, false, true, nullptr);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, c.kind) << outcome.error().description();
        if (!c.description.empty()) {
            EXPECT_EQ(outcome.error().description(), c.description);
        }
        EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.0");
        EXPECT_TRUE(index().snapshots.empty());
        expectNoLeftovers();
    }
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    EXPECT_FALSE(fs::exists(data / "escaped.txt"));
    EXPECT_FALSE(fs::exists(data / "Cache" / "escaped.txt"));
}

// Cancelling stops a download whether or not bytes keep arriving; a
// cancellation asked before the start sends no request at all.
TEST_F(RemoteInstallTest, CancellationStopsTheDownloadAndLeavesTheAppAlone) {
    AtomicInstaller inst = installer();
    installVersion(inst, "1.0");
    server.serveStallAfter("/stalled.zip", "PK");
    server.serveTrickle("/trickle.zip", std::chrono::milliseconds(50));
    server.serve("/good.zip", zipOf("2.0"));
    struct Case {
        const char* path;
        bool cancelFirst;
    };
    for (const Case& c : {Case{"/stalled.zip", false}, Case{"/trickle.zip", false}, Case{"/good.zip", true}}) {
        SCOPED_TRACE(c.path);
        auto group = std::make_shared<platform::ProcessGroup>();
        if (c.cancelFirst) group->terminate();
        std::optional<Expected<InstallOutcome, InstallerError>> outcome;
        std::thread worker([&] {
            outcome =
                inst.installFromRemote(makeTool(), makeRelease(server.url(c.path)), 3, false, true, nullptr, group);
        });
        if (!c.cancelFirst) {
            while (server.requestCount(c.path) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            group->terminate();
        }
        const auto asked = std::chrono::steady_clock::now();
        worker.join();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
        ASSERT_TRUE(outcome && !*outcome);
        EXPECT_EQ(outcome->error().kind, InstallerError::Kind::cancelled);
        EXPECT_EQ(outcome->error().description(), "操作已取消");
        EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.0");
        EXPECT_TRUE(index().snapshots.empty());
        expectNoLeftovers();
    }
    EXPECT_EQ(server.requestCount("/good.zip"), 0u);
}

// A byte every 50 ms of a claimed 10 MB never lets the idle clock run out;
// the download's floor of 1 KiB/s over each 60 s ends it (the window is
// shortened here, the floor is the download's own).
TEST_F(RemoteInstallTest, ATrickleBelowTheSpeedFloorEndsTheDownload) {
    AtomicInstaller plain = installer();
    installVersion(plain, "1.0");
    server.serveTrickle("/slow.zip", std::chrono::milliseconds(50), 10'000'000);
    const auto client = std::make_shared<ShortSpeedWindowClient>(std::chrono::milliseconds(400));
    InstallerPlatform platform = basePlatform();
    platform.httpClient = client;
    const std::string url = server.url("/slow.zip");
    auto outcome = installer(platform).installFromRemote(makeTool(), makeRelease(url), 3, false, true, nullptr);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().description(), "下载速度过慢，已中止：" + url);
    const auto asked = client->asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].minBytesPerSecond, 1024u);
    EXPECT_EQ(asked[0].speedWindow, std::chrono::seconds(60));
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.0");
    expectNoLeftovers();
}

// A quit may wait for the replacement, and for nothing before or after it.
TEST_F(RemoteInstallTest, TheReplacementIsTheOnlyCriticalStep) {
    AtomicInstaller inst = installer();
    installVersion(inst, "1.0");
    server.serve("/good.zip", zipOf("2.0"));
    auto group = std::make_shared<platform::ProcessGroup>();
    std::map<TaskPhase, bool> critical;  // whether a critical step lived at the phase's last report
    auto outcome = inst.installFromRemote(
        makeTool(), makeRelease(server.url("/good.zip")), 3, false, true,
        [&](const ToolTaskProgress& report) { critical[report.phase] = group->inCriticalStep(); }, group);
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_FALSE(critical.at(TaskPhase::downloading));
    EXPECT_FALSE(critical.at(TaskPhase::verifying));
    EXPECT_TRUE(critical.at(TaskPhase::backingUp));
    EXPECT_TRUE(critical.at(TaskPhase::installing));
    EXPECT_FALSE(critical.at(TaskPhase::completed));
    EXPECT_FALSE(group->inCriticalStep());
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 2.0");
}

TEST_F(RemoteInstallTest, UndigestedDownloadMustBeSigned) {
    const std::string zip = zipOf("2.0");
    server.serve("/tool.zip", zip);
    const std::string digest = sha256Of(zip, dir / "scratch");
    struct Case {
        bool withDigest;
        CodeSignState state;
        bool accepted;
    };
    const Case cases[] = {
        {true, CodeSignState::unsigned_, true},    {true, CodeSignState::developerID, true},
        {false, CodeSignState::developerID, true}, {false, CodeSignState::adHoc, true},
        {false, CodeSignState::unsigned_, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.withDigest ? "digest " : "no digest ") + std::string(c.state.rawValue()));
        fs::remove_all(systemApps / "Tool.app");
        codeSigning->inspectResult = {c.state, std::nullopt};
        auto outcome = install(makeRelease(server.url("/tool.zip"), ArchiveType::zip,
                                           c.withDigest ? std::optional(digest) : std::nullopt));
        if (c.accepted) {
            EXPECT_TRUE(outcome) << outcome.error().description();
            continue;
        }
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().description(), "代码签名校验未通过：code object is not signed at all");
        EXPECT_FALSE(fs::exists(systemApps / "Tool.app"));
        expectNoLeftovers();
    }
}

TEST_F(RemoteInstallTest, StagingFolderIsPrivateWhileDownloading) {
    const std::string zip = zipOf("2.0");
    std::vector<unsigned> modes;
    // The handler runs while the installer waits for the response, which is when the staging
    // folder must already exist with its final mode.
    server.route("/tool.zip", [&](const httplib::Request&, httplib::Response& response) {
        for (const auto& e : fs::directory_iterator(data / "Cache")) {
            // The `struct` keyword is needed because stat is also the name of a function.
            struct stat info {};
            if (e.path().filename().string().starts_with("staging-") && ::stat(e.path().c_str(), &info) == 0) {
                modes.push_back(info.st_mode & 0777);
            }
        }
        response.set_content(zip, "application/zip");
    });
    ASSERT_TRUE(install(makeRelease(server.url("/tool.zip"))));
    // Comparing with a list of one also checks that there was a single staging folder and a single
    // request.
    EXPECT_EQ(modes, std::vector<unsigned>{0700});
}

// A disk image ("mounted" by the platform's mounter) and a wrapper that
// records what it was asked.
class RecordingMounter final : public platform::DiskImageMounter {
public:
    explicit RecordingMounter(std::shared_ptr<const platform::DiskImageMounter> real) : real_(std::move(real)) {}
    Expected<void, platform::ToolFailure> attach(const fs::path& image, const fs::path& mountPoint) const override {
        // Recorded before the real call, so a failed attach is listed too.
        calls.push_back("attach");
        return real_->attach(image, mountPoint);
    }
    void detach(const fs::path& mountPoint) const override {
        calls.push_back("detach");
        real_->detach(mountPoint);
    }
    // Mutable because the interface's methods are const. There is no lock, so read it only after
    // the install has returned.
    mutable std::vector<std::string> calls;

private:
    std::shared_ptr<const platform::DiskImageMounter> real_;
};

TEST_F(RemoteInstallTest, DiskImageIsMountedCopiedFromAndDetached) {
    // Two bundles: the preferred name wins over the first in the listing.
    const fs::path folder = sources / "image";
    fs::path wanted = makeAppBundle(folder, "Tool.app", "com.orvane.Tool", "2.0");
    fs::path other = makeAppBundle(folder, "Another.app", "com.orvane.Tool", "9.9");
    auto entries = entriesOfTree(wanted, "Tool.app");
    auto more = entriesOfTree(other, "Another.app");
    entries.insert(entries.end(), more.begin(), more.end());
    writeIso9660(dir / "tool.iso", entries);
    server.serve("/tool.dmg", readFile(dir / "tool.iso"));
    server.serve("/broken.dmg", "this is no image");

    auto mounter = std::make_shared<RecordingMounter>(platform::makeDefaultDiskImageMounter());
    InstallerPlatform p = basePlatform();
    p.diskImageMounter = mounter;
    ReportLog log;
    auto outcome = installer(p).installFromRemote(makeTool(), makeRelease(server.url("/tool.dmg"), ArchiveType::dmg), 3,
                                                  false, true, log.handler());
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 2.0");
    EXPECT_EQ(mounter->calls, (std::vector<std::string>{"attach", "detach"}));
    EXPECT_NE(std::find(log.messages().begin(), log.messages().end(), "正在静默解包 DMG…"), log.messages().end());
    expectNoLeftovers();

    mounter->calls.clear();
    auto broken = installer(p).installFromRemote(makeTool(), makeRelease(server.url("/broken.dmg"), ArchiveType::dmg),
                                                 3, false, true, nullptr);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, InstallerError::Kind::extractionFailed);
    EXPECT_EQ(mounter->calls, std::vector<std::string>{"attach"}) << "nothing to detach after a failed attach";
    expectNoLeftovers();
}

TEST_F(RemoteInstallTest, FileAddressOfABundleIsCopiedUnderItsCatalogName) {
    const fs::path bundle = makeAppBundle(sources / "built", "Build Output.app", "com.orvane.Tool", "2.0");
    struct Case {
        std::string catalogName;
        fs::path expected;
    };
    // A catalog name is used only if it is a plain file name ending in .app. One with a path in
    // it, or without the extension, is replaced by the tool's id plus .app, which gives tool.app.
    const Case cases[] = {
        {"Tool.app", systemApps / "Tool.app"},
        {"../Evil.app", systemApps / "tool.app"},
        {"Tool", systemApps / "tool.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catalogName);
        // The last two cases share a target, so it is removed to make each one a fresh install.
        fs::remove_all(c.expected);
        ReportLog log;
        std::string address = "file://" + bundle.string();
        // A space must be percent-encoded in an address, and the installer has to decode it to
        // find the bundle on disk.
        address.replace(address.find(' '), 1, "%20");
        auto outcome = install(makeRelease(address, ArchiveType::app), &log, makeTool(c.catalogName));
        ASSERT_TRUE(outcome) << outcome.error().description();
        EXPECT_EQ(outcome->installedURL, c.expected);
        EXPECT_EQ(payloadOf(c.expected), "payload 2.0");
        const auto messages = log.messages();
        ASSERT_GE(messages.size(), 3u);
        EXPECT_EQ(messages[1], "正在下载 v2.0（60%）") << "copied, then one report";
        EXPECT_EQ(messages[2], "正在静默解包 APP…");
    }
    // The source must survive: a bundle at a file address belongs to the user and is copied, not
    // moved.
    EXPECT_EQ(payloadOf(bundle), "payload 2.0");
    expectNoLeftovers();
}

// The download and the unpacked copy are gone before the flush that precedes
// the swap, so it never writes what is about to be deleted: for a fresh
// install and for a replacement.
TEST_F(RemoteInstallTest, StagingFolderIsGoneBeforeTheFlush) {
    server.serve("/tool.zip", zipOf("2.0", 64 * 1024), 200, "application/zip");
    for (const char* what : {"fresh", "replacement"}) {
        SCOPED_TRACE(what);
        std::vector<std::string> seenAtSwap;
        InstallerPlatform p = basePlatform();
        p.failBefore = [&](InstallerStep step) {
            if (step == InstallerStep::exchange || step == InstallerStep::replace) {
                for (const auto& e : fs::directory_iterator(data / "Cache")) {
                    seenAtSwap.push_back(e.path().filename().string());
                }
            }
            return false;
        };
        auto outcome =
            installer(p).installFromRemote(makeTool(), makeRelease(server.url("/tool.zip")), 3, false, true, nullptr);
        ASSERT_TRUE(outcome) << outcome.error().description();
        ASSERT_FALSE(seenAtSwap.empty()) << "the journal at least";
        for (const auto& name : seenAtSwap) EXPECT_FALSE(name.starts_with("staging-")) << name;
    }
    expectNoLeftovers();
}

// The unpacked bundle moves to the stage name where it can; into an
// applications folder on another file system it is copied.
TEST_F(RemoteInstallTest, InstallIntoAnotherFileSystemCopiesTheUnpackedBundle) {
    std::string pattern = "/dev/shm/orvane-remote-XXXXXX";
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{pattern};
    const fs::path apps = fs::path(pattern) / "Applications";
    fs::create_directories(apps);
    server.serve("/tool.zip", zipOf("2.0"), 200, "application/zip");
    for (const fs::path& folder : {apps, systemApps}) {
        SCOPED_TRACE(folder.string());
        auto outcome =
            AtomicInstaller(store, folder, userApps, basePlatform())
                .installFromRemote(makeTool(), makeRelease(server.url("/tool.zip")), 3, false, true, nullptr);
        ASSERT_TRUE(outcome) << outcome.error().description();
        EXPECT_EQ(payloadOf(folder / "Tool.app"), "payload 2.0");
        EXPECT_TRUE(entriesContaining(folder, ".stage-").empty());
    }
    expectNoLeftovers();
}

TEST_F(RemoteInstallTest, RecoveryRemovesOnlyDeadStagingFolders) {
    const fs::path dead = data / "Cache" / ("staging-" + text::makeUUIDString());
    const fs::path live = data / "Cache" / ("staging-" + text::makeUUIDString());
    // Nobody holds a lock on this one, as after a process that died during a download; its
    // contents must go with it.
    fs::create_directories(dead / "extracted");
    writeFile(dead / "tool-1.zip", "partial");
    fs::create_directories(live);
    // Names that only look like ours.
    for (const char* name : {"staging-keep", "staging-0F1E2D3C-4B5A-4968-8776-a5b4c3d2e1f0"}) {
        // The first name has no UUID after the prefix; the second has the shape of one but mixes
        // upper and lower case. Both must stay, along with their files.
        fs::create_directories(data / "Cache" / name);
        writeFile(data / "Cache" / name / "mine.txt", "mine");
    }
    platform::UniqueFd held(::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    // An flock belongs to the open file description, so the installer's own open of the folder
    // meets this lock even within the same process. `held` must stay open until recovery has run.
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    installer().recoverInterruptedInstalls();
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(readFile(data / "Cache" / "staging-keep" / "mine.txt"), "mine");
    EXPECT_EQ(readFile(data / "Cache" / "staging-0F1E2D3C-4B5A-4968-8776-a5b4c3d2e1f0" / "mine.txt"), "mine");
}

}  // namespace
}  // namespace orvane::testing
