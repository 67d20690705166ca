#include "app/settings/settings_model.hpp"

#include <algorithm>

#include "core/text/unicode_text.hpp"

namespace orvane::app {

// The values are hours, with 每天 as 24. The table is built on the first call and lives until the
// program ends, so callers may keep the reference.
const std::vector<PickerOption>& checkIntervalOptions() {
    static const std::vector<PickerOption> options{
        {"每 1 小时", 1}, {"每 2 小时", 2}, {"每 6 小时", 6}, {"每 12 小时", 12}, {"每天", 24}};
    return options;
}

// The values are minutes, so 2 小时 is 120.
const std::vector<PickerOption>& idleDurationOptions() {
    static const std::vector<PickerOption> options{
        {"10 分钟", 10}, {"15 分钟", 15}, {"30 分钟（推荐）", 30}, {"60 分钟", 60}, {"2 小时", 120}};
    return options;
}

// With the interval table, a stored 6 gives index 2 and a stored 3 gives none.
std::optional<int> optionIndex(const std::vector<PickerOption>& options, std::int64_t stored) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].value == stored) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<std::int64_t> stepBackups(std::int64_t stored, int delta) {
    // A step toward a bound already reached (or passed) does nothing; any other
    // step lands inside the range, so a hand-edited 25 steps down to 10.
    if (delta > 0 && stored >= maxBackupsPerTool) return std::nullopt;
    if (delta < 0 && stored <= minBackupsPerTool) return std::nullopt;
    if (delta == 0) return std::nullopt;
    // Only a step up gets here with a value below the range: 0 becomes 1.
    if (stored < minBackupsPerTool) return minBackupsPerTool;
    if (stored > maxBackupsPerTool) return maxBackupsPerTool;
    // The clamp matters for steps larger than one: 9 with a delta of 5 gives 10.
    return std::clamp<std::int64_t>(stored + delta, minBackupsPerTool, maxBackupsPerTool);
}

std::string backupsStepperLabel(std::int64_t stored) {
    return "每款工具保留历史回滚版本：" + std::to_string(stored) + " 个";
}

// Duplicates are not looked for: a second source with the same name, address or id is appended
// too.
bool addCustomSource(AppPreferences& preferences, const std::string& rawName, const std::string& rawURL,
                     const std::string& newId) {
    std::string name = text::trimmed(rawName);
    std::string url = text::trimmed(rawURL);
    if (name.empty() || url.empty()) return false;
    preferences.sources.push_back(CatalogSourceConfig{newId, std::move(name), std::move(url), true, false});
    return true;
}

void removeSources(AppPreferences& preferences, const std::string& sourceId) {
    std::erase_if(preferences.sources, [&](const CatalogSourceConfig& s) { return s.id == sourceId && !s.isBuiltIn; });
}

// Paths are compared as exact strings, so "/a" and "/a/" count as different roots.
void removeWorkspacePath(AppPreferences& preferences, const std::string& path) {
    std::erase(preferences.workspacePaths, path);
}

std::string sourceURLFieldTitle() {
    // The example uses a domain reserved for documentation.
    return "地址（如：https://example.com/catalog.json）";
}

}  // namespace orvane::app
