// The release server of the end-to-end demo (scripts/run): builds the Pintra
// fixture bundle at 1.0.0 and 1.1.0, zips both, and serves on 127.0.0.1
//   /v1/catalog.json  offering 1.0.0
//   /v2/catalog.json  offering 1.1.0
// and the two archives. Prints its base address on one line once it serves,
// then runs until SIGTERM or SIGINT.
//
// Usage: orvane-demo-server <work folder>

#include <signal.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_fixture.hpp"
#include "support/http/loopback_server.hpp"

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::testing;

namespace {

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <work folder>\n", argv[0]);
        return 2;
    }
    // Blocked before the server's threads start, so only sigwait takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        const fs::path work = argv[1];
        LoopbackServer server(LoopbackServer::Scheme::http);
        for (const auto& [channel, version] : {std::pair{"v1", "1.0.0"}, std::pair{"v2", "1.1.0"}}) {
            const fs::path stage = work / ("pintra-" + std::string(version));
            const fs::path bundle = writeAppBundle(
                stage, {"Pintra.app", "app.pintra.mac", version, "Pintra", std::nullopt}, ORVANE_FIXTURE_APP);
            const fs::path zip = stage / "Pintra.zip";
            const std::string digest = writeZippedBundle(bundle, zip);
            const std::string zipPath = "/" + std::string(channel) + "/Pintra-" + version + ".zip";
            server.serve(zipPath, readBytes(zip), 200, "application/zip");
            server.serve("/" + std::string(channel) + "/catalog.json",
                         catalogDocument({catalogEntry("pintra", "app.pintra.mac", "Pintra画板", "Pintra", "Pintra.app",
                                                       zipRelease(version, server.url(zipPath), digest))}));
        }
        std::printf("%s\n", server.url("").c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&stop, &received);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvane-demo-server: %s\n", error.what());
        return 1;
    }
    return 0;
}
