#include <algorithm>

#include "app/app/tools_hub_store_internal.hpp"

namespace orvane::app {

// ---- Refresh --------------------------------------------------------------------

void ToolsHubStore::refresh(bool includeRemote, std::function<void()> done) {
    if (shuttingDown_) {
        if (done) runAfterTurn(std::move(done));
        return;
    }
    if (runningRefresh_) {
        if (includeRemote && !runningRefresh_->includeRemote) {
            if (!pendingRefresh_) pendingRefresh_ = RefreshRequest{};
            pendingRefresh_->includeRemote = true;
            if (done) pendingRefresh_->waiters.push_back(std::move(done));
        } else if (done) {
            runningRefresh_->waiters.push_back(std::move(done));
        }
        return;
    }
    RefreshRequest request;
    request.includeRemote = includeRemote;
    if (done) request.waiters.push_back(std::move(done));
    startRefresh(std::move(request));
}

void ToolsHubStore::refreshFollowUp(std::function<void()> done) {
    if (shuttingDown_) {
        if (done) runAfterTurn(std::move(done));
        return;
    }
    if (runningRefresh_) {
        // Runs after the running one, with the scope that one leaves behind.
        if (!pendingRefresh_) pendingRefresh_ = RefreshRequest{};
        if (done) pendingRefresh_->waiters.push_back(std::move(done));
        return;
    }
    RefreshRequest request;
    request.includeRemote = lastRefreshRemote_;
    if (done) request.waiters.push_back(std::move(done));
    startRefresh(std::move(request));
}

void ToolsHubStore::startRefresh(RefreshRequest request) {
    runningRefresh_ = std::move(request);
    if (!isRefreshing_) {
        isRefreshing_ = true;
        emit isRefreshingChanged();
    }
    const bool remote = runningRefresh_->includeRemote;
    runOnPool(
        [engine = engine_, preferences = preferences_, remote] { return engine->refresh(preferences, remote, true); },
        [this](RefreshSnapshot snapshot) { finishRefresh(std::move(snapshot)); });
}

void ToolsHubStore::finishRefresh(RefreshSnapshot snapshot) {
    RefreshRequest finished = std::move(*runningRefresh_);
    runningRefresh_.reset();
    lastRefreshRemote_ = finished.includeRemote;

    setTools(std::move(snapshot.tools));
    setWarnings(std::move(snapshot.warnings));
    setBackupTotalBytes(snapshot.backupTotalBytes);
    setAuditLog(std::move(snapshot.auditLog));
    syncRunningStates(now());
    const bool keep = selectedToolId_ && std::any_of(tools_.begin(), tools_.end(), [&](const ManagedTool& tool) {
                          return tool.id == *selectedToolId_;
                      });
    if (!keep) setSelectedToolId(tools_.empty() ? std::nullopt : std::optional<std::string>(tools_.front().id));

    if (pendingRefresh_ && !shuttingDown_) {
        RefreshRequest next = std::move(*pendingRefresh_);
        pendingRefresh_.reset();
        next.includeRemote = next.includeRemote || lastRefreshRemote_;
        startRefresh(std::move(next));
    } else {
        if (pendingRefresh_) {
            for (auto& waiter : pendingRefresh_->waiters) finished.waiters.push_back(std::move(waiter));
            pendingRefresh_.reset();
        }
        isRefreshing_ = false;
        emit isRefreshingChanged();
    }
    for (auto& waiter : finished.waiters) waiter();
}

}  // namespace orvane::app
