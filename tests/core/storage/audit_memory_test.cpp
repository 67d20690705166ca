// The audit log's reading under too little memory: never an abort, never a
// log lost for it.
#define ORVANE_REPLACE_OPERATOR_NEW
#include <gtest/gtest.h>

#include "core/storage/atomic_file_store.hpp"
#include "support/allocation_limit.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

// The id, time and texts vary with i, so comparing a whole entry shows its position in the log.
// entry(-1) lies outside SetUp's 0 to 2999 and serves as the newly appended one.
AuditEntry entry(int i) {
    return AuditEntry{"id-" + std::to_string(i),
                      Timestamp{std::chrono::seconds{1740816000 + i}},
                      "install",
                      "tool-" + std::to_string(i),
                      "已安装 工具 " + std::to_string(i),
                      true};
}

class AuditMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        AuditLog log;
        for (int i = 0; i < 3000; ++i) log.push_back(entry(i));
        ASSERT_TRUE(store.writeJSONAtomically(log, store.auditLogURL()).hasValue());
        bytes = testing::readFile(store.auditLogURL());
    }
    testing::TempDir tmp;
    AtomicFileStore store{tmp / "OrvaneTools"};
    std::string bytes;
};

TEST_F(AuditMemoryTest, ALogReadsWithLittleMoreMemoryThanItsTextAndTheEntriesItKeeps) {
    // Allows the file's size plus 64 KiB, too little for a second full copy of the text or for all
    // 3000 entries beside it.
    testing::AllocationLimit lowMemory(bytes.size() + 64 * 1024);
    const AuditLog log = store.loadAuditLog(200);
    ASSERT_EQ(log.size(), 200u);
    EXPECT_EQ(log[199], entry(199));
    // The file starts with entry(0), and an append must put its entry in front of that.
    store.appendAudit(entry(-1), 200);
    EXPECT_EQ(store.loadAuditLog(1), AuditLog{entry(-1)});
}

TEST_F(AuditMemoryTest, RunningOutOfMemoryReadsAsNoLogAndAnAppendLeavesTheFileAsItWas) {
    {
        // Half the file's size cannot hold its text. The inner scope ends the limit before the
        // file is read back whole below.
        testing::AllocationLimit lowMemory(bytes.size() / 2);
        AuditLog log;
        ASSERT_NO_THROW(log = store.loadAuditLog(200));
        EXPECT_TRUE(log.empty());
        store.appendAudit(entry(-1), 200);
    }
    EXPECT_EQ(testing::readFile(store.auditLogURL()), bytes);
    EXPECT_EQ(store.loadAuditLog().size(), 3000u);
}

}  // namespace
}  // namespace orvane
