#include <gtest/gtest.h>
#include <sys/stat.h>

#include "installer_fixture.hpp"

namespace orvane::testing {
namespace {

TEST(InstallerError, Descriptions) {
    const std::pair<InstallerError, std::string> cases[] = {
        {InstallerError::invalidDownloadURL("ht tp://x"), "下载地址无效：ht tp://x"},
        {InstallerError::downloadFailed("HTTP 404"), "下载失败：HTTP 404"},
        {InstallerError::checksumMismatch("ABCDEF0123456789", "abcdef0123456789"),
         "SHA-256 校验失败（期望 ABCDEF012345…，实际 abcdef012345…）"},
        // Short texts are shown whole, still followed by "…"; characters are
        // user-perceived ones, not bytes.
        {InstallerError::checksumMismatch("abc", ""), "SHA-256 校验失败（期望 abc…，实际 …）"},
        {InstallerError::checksumMismatch(
             "校验值一二三四五六七八九十甲乙",
             "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"),
         "SHA-256 校验失败（期望 校验值一二三四五六七八九…，实际 "
         "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301…）"},
        {InstallerError::extractionFailed("bad entry\n"), "安装包解包失败：bad entry\n"},
        {InstallerError::bundleIdMismatch("com.a", "com.B"), "Bundle ID 不匹配（期望 com.a，实际 com.B）"},
        {InstallerError::codeSignatureInvalid("code object is not signed at all"),
         "代码签名校验未通过：code object is not signed at all"},
        {InstallerError::backupNotFound("1.2.0"), "未找到对应的历史备份版本（1.2.0）"},
        {InstallerError::targetNotWritable("/home/u/Applications"), "没有写入目标目录的权限：/home/u/Applications"},
        {InstallerError::appBundleNotFound(), "安装包中未找到 .app 应用包"},
        {InstallerError::targetHeldByAnotherApp("/Applications/Pintra.app", "app.acc.pintra", "app.acc.evil"),
         "“/Applications/Pintra.app”是另一个应用（app.acc.pintra），不能用 app.acc.evil 替换它"},
        {InstallerError::diskFull("/Applications/.P.app.stage-1", 2048, 100),
         "磁盘空间不足，无法写入“/Applications/.P.app.stage-1”（需要 2048 字节，可用 100 字节）"},
        {InstallerError::fileSystem("复制", "/a", std::make_error_code(std::errc::io_error)),
         "复制“/a”失败：读写设备时出错"},
    };
    for (const auto& [error, description] : cases) EXPECT_EQ(error.description(), description);
}

TEST(InstallerDigest, Sha256OfFiles) {
    TempDir dir;
    struct Case {
        std::string content;
        std::string digest;
    };
    // The empty file has a digest too and is no error. The 3,000,000 bytes make two full 1 MiB
    // blocks and a last one of 902,848 bytes, so losing the short tail would change the digest.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Spans several 1 MiB reads (digest from Python's hashlib).
        {std::string(1000000 * 3, 'a'), "2a152c894398719c0570f83fac34ac03a0f6e8e474b995c2403aa5434f7b9dd4"},
    };
    for (const auto& c : cases) {
        writeFile(dir / "f", c.content);
        auto digest = AtomicInstaller::sha256Hex(dir / "f");
        ASSERT_TRUE(digest);
        EXPECT_EQ(*digest, c.digest);
    }
    EXPECT_FALSE(AtomicInstaller::sha256Hex(dir / "missing"));
    ::mkfifo((dir / "fifo").c_str(), 0600);
    // Nothing opens the fifo for writing, so an ordinary blocking open for reading would hang
    // here.
    EXPECT_FALSE(AtomicInstaller::sha256Hex(dir / "fifo")) << "refused, not waited on";
}

TEST(InstallerFindBundle, OnlyVisibleAppFolders) {
    TempDir dir;
    fs::create_directories(dir / "flat" / "Zeta.app");
    fs::create_directories(dir / "flat" / "Alpha.APP");
    fs::create_directories(dir / "flat" / ".Hidden.app");
    writeFile(dir / "flat" / "File.app", "not a folder");
    fs::create_directory_symlink(dir / "flat" / "Zeta.app", dir / "flat" / "Link.app");
    fs::create_directories(dir / "flat" / "Sub" / "Deep.app");
    fs::create_directories(dir / "none" / "Folder" / "Inner.app");
    // Without the preferred name, the first qualifying entry as the folder lists them.
    const auto listedFirst = [](const fs::path& folder) {
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if ((name == "Zeta.app" || name == "Alpha.APP" || name.starts_with("Order")) && !e.is_symlink())
                return name;
        }
        return std::string();
    };
    const std::string flatFirst = listedFirst(dir / "flat");
    // Enough bundles that the listing's first is not also the first by name.
    fs::create_directories(dir / "order" / "Order00.app");
    for (int n = 1; n < 40 && listedFirst(dir / "order") == "Order00.app"; ++n) {
        fs::create_directories(dir / "order" / ("Order" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".app"));
    }
    const std::string orderFirst = listedFirst(dir / "order");
    ASSERT_NE(orderFirst, "Order00.app");

    struct Case {
        fs::path folder;
        std::string preferred;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {dir / "flat", "Zeta.app", "Zeta.app"},    {dir / "flat", "Missing.app", flatFirst},
        {dir / "flat", "File.app", flatFirst},     {dir / "flat", ".Hidden.app", flatFirst},
        {dir / "flat", "Link.app", flatFirst},     {dir / "flat", "Sub/Deep.app", flatFirst},
        {dir / "flat", "..", flatFirst},           {dir / "order", "Missing.app", orderFirst},
        {dir / "none", "Inner.app", std::nullopt}, {dir / "missing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.filename().string() + " / " + c.preferred);
        auto found = AtomicInstaller::findAppBundle(c.folder, c.preferred);
        ASSERT_EQ(found.has_value(), c.found.has_value());
        if (found) {
            EXPECT_EQ(*found, c.folder / *c.found);
        }
    }
}

TEST(InstallerProcess, RunsWithoutAShellAndDecodesOutput) {
    TempDir dir;
    AtomicInstaller inst(AtomicFileStore(dir / "data"), dir / "Applications", dir / "user");
    // With "-c", the argument after the script becomes $0. Its space and semicolon come back
    // intact only if arguments are passed separately, not joined into a command line. A non-zero
    // exit is still a result, with the status in it.
    auto echoed = inst.runProcess("/bin/sh", {"-c", "printf '%s' \"$0\"; printf 'err' >&2; exit 3", "a b;c"});
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, 3);
    EXPECT_EQ(echoed->standardOutput, "a b;c");
    EXPECT_EQ(echoed->standardError, "err");
    // The octal escapes give bytes FF and FE, which never occur in UTF-8.
    auto binary = inst.runProcess("/bin/sh", {"-c", "printf '\\377\\376'"});
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->standardOutput, "") << "output that is not UTF-8 reads as empty";
    // A program that cannot be started is an error, unlike one that ran and exited with 3.
    auto missing = inst.runProcess(dir / "no-such-tool", {});
    ASSERT_FALSE(missing);
}

}  // namespace
}  // namespace orvane::testing
