/*
 * Maps code-signing states to and from their raw spellings, and to Chinese labels, through one
 * constant table.
 */
#include "core/models/code_sign_state.hpp"

#include "core/models/raw_value_table.hpp"

namespace orvane {

namespace {
struct Row {
    CodeSignState::Value value;
    std::string_view raw, labelZh;
};
// Rows follow the order of the Value enum, because rawValue and labelZh index by value: invalid is
// 3, so it must stay the fourth row.
constexpr Row kStates[] = {
    {CodeSignState::developerID, "developerID", "Developer ID 已签名"},
    {CodeSignState::adHoc, "adHoc", "本地 Ad-Hoc 签名"},
    {CodeSignState::unsigned_, "unsigned", "未签名"},
    {CodeSignState::invalid, "invalid", "签名异常"},
    {CodeSignState::unknown, "unknown", "未知"},
};
}  // namespace

std::optional<CodeSignState> CodeSignState::fromRawValue(std::string_view raw) {
    return detail::findRawValue<CodeSignState>(kStates, raw);
}
std::string_view CodeSignState::rawValue() const { return kStates[value_].raw; }
std::string_view CodeSignState::labelZh() const { return kStates[value_].labelZh; }

}  // namespace orvane
