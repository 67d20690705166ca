/*
 * Maps each task phase to its label and back from one table that both directions read, and hashes
 * a progress report over all its fields.
 */
#include "core/models/task_progress.hpp"

#include "core/models/raw_value_table.hpp"

namespace orvane {

namespace {
struct Row {
    TaskPhase::Value value;
    std::string_view raw;
};
// Rows must stay in the order of TaskPhase::Value, because rawValue() uses the enum number as the
// index: verifying is 2 and reads row 2.
constexpr Row kPhases[] = {
    {TaskPhase::preparing, "准备中"},    {TaskPhase::downloading, "下载中"},  {TaskPhase::verifying, "校验签名"},
    {TaskPhase::extracting, "解包中"},   {TaskPhase::building, "本地编译中"}, {TaskPhase::backingUp, "备份旧版"},
    {TaskPhase::installing, "原子替换中"}, {TaskPhase::rollingBack, "回滚中"}, {TaskPhase::completed, "已完成"},
    {TaskPhase::failed, "失败"},
};
}  // namespace

std::optional<TaskPhase> TaskPhase::fromRawValue(std::string_view raw) {
    return detail::findRawValue<TaskPhase>(kPhases, raw);
}
std::string_view TaskPhase::rawValue() const { return kPhases[value_].raw; }

std::size_t hashValue(const ToolTaskProgress& v) {
    return hashFields(v.toolId, v.toolName, v.phase, v.fraction, v.message, v.logLines);
}

}  // namespace orvane
