#pragma once
// The settings window's rules as plain values: the options its pickers offer,
// the stepper's step, and the edits of the source and workspace lists. No
// widget code; the tabs apply these and then save through the store.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/models/preferences.hpp"

namespace orvane::app {

struct PickerOption {
    std::string title;
    std::int64_t value;
};

const std::vector<PickerOption>& checkIntervalOptions();
const std::vector<PickerOption>& idleDurationOptions();

// Index of the option holding `stored`; none when the stored value is not
// offered (a hand-edited file), so the picker then selects nothing.
std::optional<int> optionIndex(const std::vector<PickerOption>& options, std::int64_t stored);

inline constexpr std::int64_t minBackupsPerTool = 1;
inline constexpr std::int64_t maxBackupsPerTool = 10;

// One step of the kept-versions stepper from the stored value, landing inside
// 1...10; none when the step would change nothing (already at that bound).
std::optional<std::int64_t> stepBackups(std::int64_t stored, int delta);

std::string backupsStepperLabel(std::int64_t stored);

// Appends a custom source from the form's texts, trimmed at both ends; false
// (and nothing changed) when either trimmed text is empty. `newId` gives the
// fresh id (an upper-case UUID in the app).
bool addCustomSource(AppPreferences& preferences, const std::string& rawName, const std::string& rawURL,
                     const std::string& newId);

// Removes every custom source with this id, keeping the order of the rest.
// A built-in source is never removed, even when a custom one shares its id.
void removeSources(AppPreferences& preferences, const std::string& sourceId);

// Removes every workspace root equal to `path`, keeping the order of the rest.
void removeWorkspacePath(AppPreferences& preferences, const std::string& path);

// The add-source form's address field title, with an example of the form.
std::string sourceURLFieldTitle();

}  // namespace orvane::app
