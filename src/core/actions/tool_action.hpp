#pragma once
// What passes between a front end and the tools engine: the action to run,
// the receipt every action returns, and the snapshot a refresh returns.
// In memory only; the lasting trace of an action is its audit entry.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/models/audit_entry.hpp"
#include "core/models/catalog_enums.hpp"
#include "core/models/managed_tool.hpp"

namespace orvane {

// A `toolId` is a lookup key: a tool's id, bundle identifier, English or
// Chinese display name or project folder name, in any letter case.
struct ToolAction {
    struct Install {
        std::string toolId;
        std::optional<ReleaseChannel> channel;  // absent: the tool's selected channel
        friend bool operator==(const Install&, const Install&) = default;
    };
    struct Update {
        std::string toolId;
        friend bool operator==(const Update&, const Update&) = default;
    };
    struct UpdateAll {
        friend bool operator==(const UpdateAll&, const UpdateAll&) = default;
    };
    struct Rollback {
        std::string toolId;
        std::optional<std::string> snapshotId;  // absent: the newest snapshot
        friend bool operator==(const Rollback&, const Rollback&) = default;
    };
    struct Uninstall {
        std::string toolId;
        bool purgeBackups = false;
        friend bool operator==(const Uninstall&, const Uninstall&) = default;
    };
    struct DevBuildAndInstall {
        std::string toolId;
        std::optional<std::string> versionOverride;
        friend bool operator==(const DevBuildAndInstall&, const DevBuildAndInstall&) = default;
    };
    struct ClearBackups {
        std::optional<std::string> bundleId;  // absent: every tool's snapshots
        friend bool operator==(const ClearBackups&, const ClearBackups&) = default;
    };
    using Value = std::variant<Install, Update, UpdateAll, Rollback, Uninstall, DevBuildAndInstall, ClearBackups>;

    Value value;

    static ToolAction install(std::string toolId, std::optional<ReleaseChannel> channel = std::nullopt) {
        return {Install{std::move(toolId), channel}};
    }
    static ToolAction update(std::string toolId) { return {Update{std::move(toolId)}}; }
    static ToolAction updateAll() { return {UpdateAll{}}; }
    static ToolAction rollback(std::string toolId, std::optional<std::string> snapshotId = std::nullopt) {
        return {Rollback{std::move(toolId), std::move(snapshotId)}};
    }
    static ToolAction uninstall(std::string toolId, bool purgeBackups) {
        return {Uninstall{std::move(toolId), purgeBackups}};
    }
    static ToolAction devBuildAndInstall(std::string toolId,
                                         std::optional<std::string> versionOverride = std::nullopt) {
        return {DevBuildAndInstall{std::move(toolId), std::move(versionOverride)}};
    }
    static ToolAction clearBackups(std::optional<std::string> bundleId = std::nullopt) {
        return {ClearBackups{std::move(bundleId)}};
    }

    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const ToolAction&, const ToolAction&) = default;
};

// The outcome of one action, success or failure. Its audit entry carries the
// same name, target, flag and (as summary) message.
struct ActionReceipt {
    std::string actionName;  // "install", "updateAll", "rollback", "uninstall", "devBuild", "clearBackups"
    std::string targetId;
    bool succeeded;
    std::string message;  // Chinese, for the user
    Timestamp timestamp;

    ActionReceipt(std::string actionName, std::string targetId, bool succeeded, std::string message,
                  Timestamp timestamp)
        : actionName(std::move(actionName)),
          targetId(std::move(targetId)),
          succeeded(succeeded),
          message(std::move(message)),
          timestamp(timestamp) {}
};

// Everything a front end shows about the managed tools, read afresh.
struct RefreshSnapshot {
    std::vector<ManagedTool> tools;     // display order
    std::vector<std::string> warnings;  // one per failed catalog source
    std::int64_t backupTotalBytes = 0;
    AuditLog auditLog;  // newest first
};

}  // namespace orvane
