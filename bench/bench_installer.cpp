// The installer end to end, each against a pipeline of the standard tools
// that is as durable (it ends with `sync -f`, as the install ends with its
// flush): a remote install of a 100 MB zip bundle of 2,000 files over
// loopback HTTP against `curl -o` + `sha256sum` + `bsdtar -xf` + `cp -a` of
// the same archive + `rm` of the download and the unpacked copy + `sync -f`;
// a rollback against `cp -a` + `mv` + `sync -f` (and, when it prunes the
// oldest snapshot, + `rm -rf` of an older copy); and the peak memory of a
// 1 GiB download. compare_installer.sh prints the ratios.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>

#include "core/installer/atomic_installer.hpp"
#include "support/archive/archive_writer.hpp"
#include "support/bundle_fixture.hpp"
#include "support/http/loopback_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr int kFiles = 2000;
constexpr std::size_t kFileBytes = 50 * 1000;  // 2,000 x 50 kB = 100 MB

// Accepts any bundle: the benchmark measures the copying, not a verifier.
class AcceptingSigning final : public platform::CodeSigning {
public:
    CodeSignatureResult inspect(const fs::path&) const override { return {CodeSignState::adHoc, "Ad-Hoc"}; }
    Expected<void, std::string> verify(const fs::path&) const override { return {}; }
};

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The archive, its digest, a loopback server and a data directory, made once.
class Fixture {
public:
    Fixture() : server_(orvane::testing::LoopbackServer::Scheme::http) {
        std::string pattern = (fs::temp_directory_path() / "orvane-bench-install-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        const fs::path bundle = orvane::testing::writeBundle(
            root_ / "source", "Tool.app",
            {{"CFBundleIdentifier", "com.orvane.Bench"}, {"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "1"}});
        std::mt19937_64 random(42);
        std::string bytes(kFileBytes, '\0');
        for (int i = 1; i < kFiles; ++i) {  // with the Info.plist: 2,000 files
            for (std::size_t b = 0; b + 8 <= bytes.size(); b += 8) {
                const std::uint64_t v = random();
                std::memcpy(bytes.data() + b, &v, 8);
            }
            orvane::testing::writeFile(bundle / "Contents" / "Resources" / ("group" + std::to_string(i % 20)) /
                                           ("asset" + std::to_string(i) + ".bin"),
                                       bytes);
        }
        archive_ = root_ / "Tool.zip";
        orvane::testing::writeZip(archive_, orvane::testing::entriesOfTree(bundle, "Tool.app"));
        digest_ = *AtomicInstaller::sha256Hex(archive_);
        const std::string body = orvane::testing::readFile(archive_);
        server_.serve("/Tool.zip", body, 200, "application/zip");
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    const fs::path& root() const { return root_; }
    const fs::path& archive() const { return archive_; }
    const std::string& digest() const { return digest_; }
    std::string url() const { return server_.url("/Tool.zip"); }

    // A fresh data directory and applications folder.
    AtomicInstaller freshInstaller(const std::string& name) const {
        std::error_code ec;
        fs::remove_all(root_ / name, ec);
        fs::create_directories(root_ / name / "Applications");
        InstallerPlatform p;
        p.codeSigning = std::make_shared<AcceptingSigning>();
        p.workspace = std::make_shared<orvane::testing::FakeWorkspace>();
        return AtomicInstaller(AtomicFileStore(root_ / name / "data"), root_ / name / "Applications",
                               root_ / name / "home", p);
    }

    ManagedTool tool() const {
        ManagedTool t;
        t.id = "bench";
        t.bundleId = "com.orvane.Bench";
        ToolManifest m;
        m.id = "bench";
        m.bundleId = t.bundleId;
        m.name = {"基准", "Bench"};
        m.appBundleName = "Tool.app";
        t.manifest = m;
        return t;
    }
    ReleaseChannelInfo release() const {
        ReleaseChannelInfo r;
        r.version = "1.0";
        r.downloadURL = url();
        r.archiveType = ArchiveType::zip;
        r.sha256 = digest_;
        return r;
    }

private:
    fs::path root_;
    fs::path archive_;
    std::string digest_;
    orvane::testing::LoopbackServer server_;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_InstallFromRemote(benchmark::State& state) {
    Fixture& f = fixture();
    AtomicInstaller installer = f.freshInstaller("install");
    for (auto _ : state) {
        // Each run replaces the previous one and keeps one snapshot.
        auto outcome = installer.installFromRemote(f.tool(), f.release(), 1, false, true, nullptr);
        if (!outcome) {
            state.SkipWithError(outcome.error().description().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(f.archive())));
}
BENCHMARK(BM_InstallFromRemote)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlSha256BsdtarCpARmSync(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path work = f.root() / "tools";
    const fs::path apps = work / "Applications";
    for (auto _ : state) {
        state.PauseTiming();
        run("rm -rf " + quoted(work) + " && mkdir -p " + quoted(apps) + " " + quoted(work / "x") + " && sync -f " +
            quoted(work));
        state.ResumeTiming();
        run("curl -sfo " + quoted(work / "Tool.zip") + " '" + f.url() + "' && sha256sum " + quoted(work / "Tool.zip") +
            " >/dev/null && bsdtar -xf " + quoted(work / "Tool.zip") + " -C " + quoted(work / "x") + " && cp -a " +
            quoted(work / "x" / "Tool.app") + " " + quoted(apps / "Tool.app") + " && rm -rf " +
            quoted(work / "Tool.zip") + " " + quoted(work / "x") + " && sync -f " + quoted(apps / "Tool.app"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(f.archive())));
}
BENCHMARK(BM_CurlSha256BsdtarCpARmSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// A rollback to the newest snapshot: a copy beside the target, the swap, a
// new snapshot, the index. `maxBackups` large: nothing is pruned, the same
// work as cp -a + mv + sync -f.
void rollbackLoop(benchmark::State& state, const std::string& name, int maxBackups) {
    Fixture& f = fixture();
    AtomicInstaller installer = f.freshInstaller(name);
    for (int i = 0; i < 2; ++i) {
        if (!installer.installFromRemote(f.tool(), f.release(), maxBackups, false, true, nullptr)) {
            state.SkipWithError("setup install failed");
            return;
        }
    }
    for (auto _ : state) {
        const BackupIndex index = installer.store().loadBackupIndex();
        auto outcome = installer.rollback(index.snapshots.front().id, maxBackups, false, nullptr);
        if (!outcome) {
            state.SkipWithError(outcome.error().description().c_str());
            break;
        }
    }
}

void BM_Rollback(benchmark::State& state) { rollbackLoop(state, "rollback", 1000); }
BENCHMARK(BM_Rollback)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeping two snapshots: from the second run on each rollback also removes
// the oldest kept bundle (100 MB, 2,000 files), as cp -a + mv + rm -rf + sync -f.
void BM_RollbackPruning(benchmark::State& state) { rollbackLoop(state, "rollback-pruning", 2); }
BENCHMARK(BM_RollbackPruning)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rollback's work by hand: copy the kept bundle beside the target, move
// the current one away, move the copy in, (remove an older kept copy,) flush.
void cpMvLoop(benchmark::State& state, const std::string& name, bool removeOlder) {
    Fixture& f = fixture();
    const fs::path work = f.root() / name;
    run("rm -rf " + quoted(work) + " && mkdir -p " + quoted(work / "Applications") + " " + quoted(work / "Backups") +
        " && bsdtar -xf " + quoted(f.archive()) + " -C " + quoted(work / "Backups") + " && cp -a " +
        quoted(work / "Backups" / "Tool.app") + " " + quoted(work / "Applications" / "Tool.app"));
    for (auto _ : state) {
        state.PauseTiming();
        // The older copy is on disk, as a pruned snapshot is: flushed by the rollback that made it.
        run("rm -rf " + quoted(work / "old") + " && mkdir " + quoted(work / "old") +
            (removeOlder ? " && cp -a " + quoted(work / "Backups" / "Tool.app") + " " + quoted(work / "older") : "") +
            " && sync -f " + quoted(work));
        state.ResumeTiming();
        run("cp -a " + quoted(work / "Backups" / "Tool.app") + " " + quoted(work / "Applications" / ".Tool.app.new") +
            " && mv " + quoted(work / "Applications" / "Tool.app") + " " + quoted(work / "old" / "Tool.app") + " && mv " +
            quoted(work / "Applications" / ".Tool.app.new") + " " + quoted(work / "Applications" / "Tool.app") +
            (removeOlder ? " && rm -rf " + quoted(work / "older") : "") + " && sync -f " +
            quoted(work / "Applications" / "Tool.app"));
    }
}

void BM_CpAMvSync(benchmark::State& state) { cpMvLoop(state, "cpmv", false); }
BENCHMARK(BM_CpAMvSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpAMvRmSync(benchmark::State& state) { cpMvLoop(state, "cpmvrm", true); }
BENCHMARK(BM_CpAMvRmSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak memory through a 1 GiB download (bytes made on the fly by the server,
// digest checked while streaming). Run it alone: the peak is per process.
void BM_Download1GiBPeakMemory(benchmark::State& state) {
    constexpr std::size_t kTotal = std::size_t{1} << 30;
    orvane::testing::LoopbackServer server(orvane::testing::LoopbackServer::Scheme::http);
    server.route("/big.zip", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(kTotal, "application/zip", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            static const std::string block(256 * 1024, 'z');
            const std::size_t n = std::min(length, block.size());
            (void)offset;
            sink.write(block.data(), n);
            return true;
        });
    });
    std::string pattern = (fs::temp_directory_path() / "orvane-bench-download-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path root = pattern;
    InstallerPlatform p;
    p.codeSigning = std::make_shared<AcceptingSigning>();
    p.workspace = std::make_shared<orvane::testing::FakeWorkspace>();
    AtomicInstaller installer(AtomicFileStore(root / "data"), root / "Applications", root / "home", p);
    ManagedTool tool;
    tool.id = "big";
    ReleaseChannelInfo release;
    release.version = "1.0";
    release.downloadURL = server.url("/big.zip");
    release.archiveType = ArchiveType::zip;
    release.sha256 = std::string(64, '0');  // streamed and compared, then refused
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        auto outcome = installer.installFromRemote(tool, release, 1, false, true, nullptr);
        if (outcome || outcome.error().kind != InstallerError::Kind::checksumMismatch) {
            state.SkipWithError("expected the whole download and a digest mismatch");
            break;
        }
    }
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    state.counters["peak_rss_MiB"] = static_cast<double>(after.ru_maxrss) / 1024.0;
    state.counters["rss_before_MiB"] = static_cast<double>(before.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_Download1GiBPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
