/*
 * Checks how the exit status and text of a code-signing tool become a signature state or a verify
 * result. The first test feeds statuses and reports straight to the mapping function. The later
 * ones run shell scripts in place of the tool, so process start, argument passing, output reading
 * and the time limit are exercised too. Each script logs its arguments to a file beside it, which
 * a test reads back after the call. The last test covers the choice between running the tool and
 * the fallback verifier.
 */
#include "core/platform/codesign/codesign_tool_signing.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "support/bundle_fixture.hpp"
#include "core/platform/codesign/bundle_signature_verifier.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Recorded display-mode reports, abridged.
constexpr const char* kAdHocReport =
    "Executable=/Applications/Foo.app/Contents/MacOS/Foo\n"
    "Identifier=com.example.Foo\n"
    "Format=app bundle with Mach-O thin (arm64)\n"
    "CodeDirectory v=20400 size=1234 flags=0x20002(adhoc,linker-signed) hashes=30+7 location=embedded\n"
    "Signature=adhoc\n"
    "Info.plist entries=20\n"
    "TeamIdentifier=not set\n";
// Three Authority lines appear here, and the tests expect the first of them as the signer's name,
// so their order matters.
constexpr const char* kDeveloperIDReport =
    "Executable=/Applications/Foo.app/Contents/MacOS/Foo\n"
    "Identifier=com.example.Foo\n"
    "CodeDirectory v=20500 size=1234 flags=0x10000(runtime) hashes=30+7 location=embedded\n"
    "Signature size=8987\n"
    "Authority=Developer ID Application: Jane Doe (ABCDE12345)\n"
    "Authority=Developer ID Certification Authority\n"
    "Authority=Apple Root CA\n"
    "Timestamp=1 Mar 2025 at 08:00:00\n"
    "TeamIdentifier=ABCDE12345\n";

using State = CodeSignState;

TEST(CodesignDisplay, MapsStatusAndReport) {
    struct Case {
        const char* label;
        int status;
        std::string report;
        CodeSignatureResult expected;
    };
    // Non-zero statuses end in unsigned_ or invalid, and zero ends in adHoc, developerID or
    // unknown. The same kind of undecodable text therefore gives two answers: the byte 0xFF never
    // occurs in UTF-8, so with status 1 the "not signed" phrase is ignored and the result is
    // invalid, while with status 0 the Authority line is ignored and the result is unknown.
    const Case cases[] = {
        {"never signed", 1, "/Applications/Foo.app: code object is not signed at all\n", {State::unsigned_, {}}},
        {"not signed, other case", 1, "Foo.app: CODE OBJECT IS NOT SIGNED\n", {State::unsigned_, {}}},
        {"missing path", 1, "/Applications/Missing.app: No such file or directory\n", {State::invalid, {}}},
        {"killed by a signal", SIGKILL, "", {State::invalid, {}}},
        {"not signed but not UTF-8", 1, "code object is not signed\xFF\n", {State::invalid, {}}},
        {"ad hoc", 0, kAdHocReport, {State::adHoc, "Ad-Hoc"}},
        {"ad hoc wins over authorities", 0, std::string("Authority=Someone\n") + kAdHocReport,
         {State::adHoc, "Ad-Hoc"}},
        {"developer ID", 0, kDeveloperIDReport,
         {State::developerID, "Developer ID Application: Jane Doe (ABCDE12345)"}},
        {"own certificate", 0, "Identifier=x\nAuthority=My Own Signing Certificate\n",
         {State::developerID, "My Own Signing Certificate"}},
        {"authority kept untrimmed", 0, "Authority= Spaced \r\n", {State::developerID, " Spaced \r"}},
        {"authority on the last line", 0, "Identifier=x\nAuthority=Last", {State::developerID, "Last"}},
        {"authority must start the line", 0, "  Authority=Indented\n", {State::unknown, {}}},
        {"adhoc in other case", 0, "Signature=AdHoc\n", {State::unknown, {}}},
        {"nothing conclusive", 0, "Executable=/x\nIdentifier=y\n", {State::unknown, {}}},
        {"not UTF-8", 0, "Authority=Dev\xFF\n", {State::unknown, {}}},
        {"empty", 0, "", {State::unknown, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(interpretCodesignDisplay(c.status, c.report), c.expected);
    }
}

// A stand-in for the code-signing tool: logs its arguments, writes `stdoutBytes`
// bytes to standard output, then the report to standard error, then exits.
fs::path writeStubTool(const TempDir& dir, const std::string& name, const std::string& report, int exitCode,
                       std::size_t stdoutBytes = 0) {
    fs::path reportFile = dir / (name + ".report");
    // The report goes through a file and cat rather than into the script text, so quotes, newlines
    // and bytes such as 0xFF reach standard error unchanged.
    writeFile(reportFile, report);
    fs::path tool = dir / name;
    // printf repeats its format for each argument, giving one line per argument, so a path with a
    // space still fills a single line. The log is overwritten on each run and holds only the
    // latest call. Paths sit inside single quotes, so they must not contain one themselves.
    writeFile(tool, "#!/bin/sh\n"
                    "printf '%s\\n' \"$@\" > '" + (dir / (name + ".log")).string() + "'\n"
                    "head -c " + std::to_string(stdoutBytes) + " /dev/zero\n"
                    "cat '" + reportFile.string() + "' >&2\n"
                    "exit " + std::to_string(exitCode) + "\n");
    ::chmod(tool.c_str(), 0755);
    return tool;
}

TEST(CodesignTool, RunsWithExactArgumentsAndDrainsBothStreams) {
    TempDir dir;
    // Far more standard output than a pipe holds, before the report.
    fs::path tool = writeStubTool(dir, "codesign", kDeveloperIDReport, 0, 2 * 1024 * 1024);
    fs::path bundle = dir / "My App.app";
    // The script blocks in head until its output is read. A caller that waited for standard error
    // or for the exit first would never get the report.
    auto result = CodesignToolSigning(nullptr, tool).inspect(bundle);
    EXPECT_EQ(result, (CodeSignatureResult{State::developerID, "Developer ID Application: Jane Doe (ABCDE12345)"}));
    EXPECT_EQ(readFile(dir / "codesign.log"), "-dv\n--verbose=2\n" + bundle.string() + "\n");
}

TEST(CodesignTool, ExitStatusReachesTheMapping) {
    TempDir dir;
    // The names must differ, because the script, report and log paths all derive from them within
    // one directory.
    fs::path unsignedTool = writeStubTool(dir, "unsigned", "x.app: code object is not signed at all\n", 1);
    fs::path brokenTool = writeStubTool(dir, "broken", "x.app: invalid signature (code or signature modified)\n", 3);
    EXPECT_EQ(CodesignToolSigning(nullptr, unsignedTool).inspect("/x.app").state, State::unsigned_);
    EXPECT_EQ(CodesignToolSigning(nullptr, brokenTool).inspect("/x.app").state, State::invalid);
}

TEST(CodesignTool, AToolThatCannotStartOrHangsGivesUnknown) {
    TempDir dir;
    EXPECT_EQ(CodesignToolSigning(nullptr, dir / "missing").inspect("/x.app"), (CodeSignatureResult{State::unknown, {}}));

    fs::path hanging = dir / "hanging";
    // The Authority line is written before the sleep, so unknown shows that output from a
    // timed-out run is not interpreted. With exec, sleep takes over the shell's process; otherwise
    // it would be a child that could outlive a killed shell and keep standard error open.
    writeFile(hanging, "#!/bin/sh\necho 'Authority=Too Late' >&2\nexec sleep 100\n");
    ::chmod(hanging.c_str(), 0755);
    EXPECT_EQ(CodesignToolSigning(nullptr, hanging, 200ms).inspect("/x.app"), (CodeSignatureResult{State::unknown, {}}));
}

TEST(CodesignTool, VerifiesWithExactArgumentsAndTrimmedReason) {
    TempDir dir;
    fs::path passing = writeStubTool(dir, "passing", "", 0);
    fs::path bundle = dir / "My App.app";
    EXPECT_TRUE(CodesignToolSigning(nullptr, passing).verify(bundle));
    EXPECT_EQ(readFile(dir / "passing.log"), "--verify\n--deep\n--strict\n" + bundle.string() + "\n");

    // Blank space surrounds the message at both ends, while the space inside the bundle name must
    // survive the trimming.
    fs::path failing = writeStubTool(dir, "failing",
                                     " \n" + bundle.string() + ": a sealed resource is missing or invalid\n\n", 1);
    auto failed = CodesignToolSigning(nullptr, failing).verify(bundle);
    // The error may be read only on a failed result, so a success has to stop the test here.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), bundle.string() + ": a sealed resource is missing or invalid");

    // Not UTF-8: the reason is empty, but it still fails.
    fs::path garbled = writeStubTool(dir, "garbled", "bad \xFF\n", 3);
    auto garbledResult = CodesignToolSigning(nullptr, garbled).verify(bundle);
    ASSERT_FALSE(garbledResult);
    EXPECT_EQ(garbledResult.error(), "");
}

TEST(CodesignTool, VerifyFailsWithTheStartErrorWhenTheToolIsMissing) {
    TempDir dir;
    auto result = CodesignToolSigning(nullptr, dir / "missing").verify(dir / "x.app");
    ASSERT_FALSE(result);
    // The expected text is built from the tool's path, not the bundle's, with ENOENT as the start
    // error.
    EXPECT_EQ(result.error(), (ProcessStartError{dir / "missing", ENOENT}.description()));
}

TEST(CodeSigningFactory, PicksTheToolOnlyWhereItExists) {
    TempDir dir;
    fs::path tool = writeStubTool(dir, "codesign", kAdHocReport, 0);
    auto withTool = makeDefaultCodeSigning(tool);
    // A null pointer also fails this check, which protects the dereference that follows.
    ASSERT_NE(dynamic_cast<const CodesignToolSigning*>(withTool.get()), nullptr);
    EXPECT_EQ(withTool->inspect(dir / "Foo.app"), (CodeSignatureResult{State::adHoc, "Ad-Hoc"}));
    EXPECT_EQ(readFile(dir / "codesign.log"), "-dv\n--verbose=2\n" + (dir / "Foo.app").string() + "\n");

    auto without = makeDefaultCodeSigning(dir / "missing");
    EXPECT_NE(dynamic_cast<const BundleSignatureVerifier*>(without.get()), nullptr);
    EXPECT_EQ(kCodesignToolPath, fs::path("/usr/bin/codesign"));
    auto standard = makeDefaultCodeSigning();
    // The default path may or may not exist on the machine running the test, so the expected type
    // follows the same existence check.
    if (fs::exists(kCodesignToolPath)) {
        EXPECT_NE(dynamic_cast<const CodesignToolSigning*>(standard.get()), nullptr);
    } else {
        EXPECT_NE(dynamic_cast<const BundleSignatureVerifier*>(standard.get()), nullptr);
    }
}

}  // namespace
}  // namespace orvane::platform
