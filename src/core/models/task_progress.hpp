#pragma once
// Progress reports of long actions (install, update, rollback, developer build),
// passed straight from the action to its caller; never stored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/hashing.hpp"

namespace orvane {

class TaskPhase {
public:
    enum Value { preparing, downloading, verifying, extracting, building, backingUp, installing, rollingBack, completed, failed };

    constexpr TaskPhase(Value value) : value_(value) {}
    // Exactly one of the ten labels; nullopt otherwise.
    static std::optional<TaskPhase> fromRawValue(std::string_view raw);

    constexpr operator Value() const { return value_; }
    // The Chinese label shown to the user.
    std::string_view rawValue() const;

private:
    Value value_;
};

struct ToolTaskProgress {
    std::string toolId;  // a rollback reports under the restored snapshot's bundle id
    std::string toolName;
    TaskPhase phase = TaskPhase::preparing;
    std::optional<double> fraction;  // 0...1, absent when the step gives no share
    std::string message;
    std::vector<std::string> logLines;

    const std::string& id() const { return toolId; }

    friend bool operator==(const ToolTaskProgress&, const ToolTaskProgress&) = default;
};

inline std::size_t hashValue(TaskPhase p) { return std::hash<std::string_view>{}(p.rawValue()); }
std::size_t hashValue(const ToolTaskProgress& v);

}  // namespace orvane

ORVANE_STD_HASH(orvane::TaskPhase);
ORVANE_STD_HASH(orvane::ToolTaskProgress);
