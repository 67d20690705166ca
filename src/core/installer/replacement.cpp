// Replace and journal: the steps of installBundle() from reading the incoming
// bundle to the swap that puts it at the target.

#include "core/installer/installer_steps.hpp"
#include "core/text/iso8601.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/uuid.hpp"

namespace orvane {

namespace fs = std::filesystem;
using installer::copyItem;
using installer::endsWithApp;
using installer::identityOf;
using installer::injectedError;
using installer::itemExists;
using installer::RemoveOnExit;

namespace {

constexpr const char* kUnsignedReason = "code object is not signed at all";

}  // namespace

AtomicInstaller::Replacement::Replacement(installer::InstallJournal journalFile, fs::path installFolder,
                                          const std::string& bundleName, const std::string& uuid)
    : journal(std::move(journalFile)),
      folder(std::move(installFolder)),
      target(folder / bundleName),
      stage(folder / ("." + bundleName + ".stage-" + uuid)),
      doomed(stage.string() + ".old"),
      entry{stage.string(), target.string(), {}, {}, {}, {}, {}} {}

AtomicInstaller::Replacement::~Replacement() {
    // The stage copy before the journal: a run killed in between still has
    // the journal that leads recovery to the copy.
    if (!keepStage) installer::removeItem(stage);
    if (keepJournal) {
        journal.release();
    } else {
        journal.discard();
    }
}

Expected<AtomicInstaller::IncomingBundle, InstallerError> AtomicInstaller::readIncomingBundle(
    const BundleRequest& request) const {
    // "Foo.app/" names the same folder as "Foo.app".
    fs::path from = request.from.has_filename() ? request.from : request.from.parent_path();
    std::string bundleName = from.filename().string();
    std::error_code ec;
    // A link to a bundle installs the bundle it names, not the link.
    if (fs::is_symlink(from, ec)) from = fs::canonical(from, ec);
    if (!endsWithApp(bundleName) || !fs::is_directory(from, ec)) return unexpected(InstallerError::appBundleNotFound());
    auto facts = installer::readBundle(from);
    if (!facts) return unexpected(InstallerError::appBundleNotFound());

    if (request.expectedBundleId && !request.expectedBundleId->empty() &&
        text::lowercased(*request.expectedBundleId) != text::lowercased(facts->bundleId)) {
        return unexpected(InstallerError::bundleIdMismatch(*request.expectedBundleId, facts->bundleId));
    }
    return IncomingBundle{std::move(from), std::move(bundleName), std::move(*facts)};
}

Expected<void, InstallerError> AtomicInstaller::checkSignature(const IncomingBundle& incoming,
                                                               const BundleRequest& request) const {
    if (request.verifySignature) {
        request.report(TaskPhase::verifying, 0.82, "正在验证应用签名完整性…");
        if (auto verified = verifyCodeSignature(incoming.path); !verified) return unexpected(verified.error());
    }
    // A download no digest covers must at least be signed.
    if (request.requireSignatureData &&
        platform_.codeSigning->inspect(incoming.path).state == CodeSignState::unsigned_) {
        return unexpected(InstallerError::codeSignatureInvalid(kUnsignedReason));
    }
    return {};
}

Expected<void, InstallerError> AtomicInstaller::checkTarget(const IncomingBundle& incoming, const fs::path& folder) const {
    // Another app under the same folder name is never replaced: it would be
    // filed under the newcomer's identifier and pruned with its snapshots. A
    // target whose identifier cannot be read is replaced, so that a broken
    // install can be repaired.
    const fs::path target = folder / incoming.bundleName;
    auto present = installer::readBundle(target);
    if (present && text::lowercased(present->bundleId) != text::lowercased(incoming.facts.bundleId)) {
        return unexpected(InstallerError::targetHeldByAnotherApp(target, present->bundleId, incoming.facts.bundleId));
    }
    return {};
}

Expected<std::unique_ptr<AtomicInstaller::Replacement>, InstallerError> AtomicInstaller::beginReplacement(
    const fs::path& folder, const std::string& bundleName) const {
    // The journal comes first: from here on a killed run can be found again.
    std::string uuid;
    std::optional<installer::InstallJournal> journal;
    for (int attempt = 0; attempt < 3 && !journal; ++attempt) {
        uuid = text::makeUUIDString();
        auto created = installer::InstallJournal::create(store_.cacheRootURL(), uuid);
        if (created) {
            journal.emplace(std::move(*created));
        } else if (created.error() != std::errc::no_such_file_or_directory) {
            return unexpected(InstallerError::fileSystem("创建", store_.cacheRootURL(), created.error()));
        }
    }
    if (!journal) return unexpected(InstallerError::fileSystem("创建", store_.cacheRootURL(), injectedError()));
    const fs::path journalPath = journal->path();
    auto replacement = std::make_unique<Replacement>(std::move(*journal), folder, bundleName, uuid);
    if (std::error_code written = replacement->journal.append(replacement->entry)) {
        return unexpected(InstallerError::fileSystem("写入", journalPath, written));
    }
    return replacement;
}

Expected<void, InstallerError> AtomicInstaller::copyToStage(const IncomingBundle& incoming, Replacement& replacement,
                                                            const BundleRequest& request) const {
    // Our own unpacked copy needs no second copy when it can simply move.
    if (request.fromIsOwnCopy && !injectedFailure(InstallerStep::stageCopy) &&
        !installer::renameNoReplace(incoming.path, replacement.stage)) {
        faultPoint("stage-move");
        return {};
    }
    // Known to be too small: said before anything is written.
    const auto needed = static_cast<std::uint64_t>(installer::itemSize(incoming.path));
    if (auto free = platform_.availableBytes(replacement.folder); free && *free < needed) {
        return unexpected(InstallerError::diskFull(replacement.stage, needed, *free));
    }
    std::error_code copied = injectedFailure(InstallerStep::stageCopy)
                                 ? injectedError()
                                 : copyItem(incoming.path, replacement.stage, "stage-copy");
    if (copied) return unexpected(installer::copyFailure("复制", incoming.path, replacement.stage, copied));
    return {};
}

Expected<RollbackSnapshot, InstallerError> AtomicInstaller::replaceKeepingOld(const IncomingBundle& incoming,
                                                                              Replacement& replacement,
                                                                              const BundleRequest& request) const {
    const fs::path& stage = replacement.stage;
    const fs::path& target = replacement.target;
    const auto reportReplacing = [&] {
        request.report(TaskPhase::installing, 0.94, "正在原子替换 " + incoming.bundleName + "…");
    };

    // The old bundle's snapshot folder and record; the journal names both
    // before the old bundle leaves the target.
    request.report(TaskPhase::backingUp, 0.88, "正在备份当前版本以便随时回滚…");
    auto prepared = moveExistingToBackup(target, incoming.facts.bundleId, request.sourceLabel);
    if (!prepared) return unexpected(prepared.error());
    RollbackSnapshot snapshot = std::move(*prepared);
    const fs::path snapshotFolder = fs::path(snapshot.backupPath).parent_path();
    RemoveOnExit removeSnapshotFolder{snapshotFolder};

    installer::flushFileSystem(stage);
    const auto identity = identityOf(stage);
    replacement.entry.stageDevice = identity ? identity->device : 0;
    replacement.entry.stageInode = identity ? identity->inode : 0;
    replacement.entry.snapshot = snapshot;
    replacement.entry.maxBackups = request.maxBackups;
    if (std::error_code written = replacement.journal.append(replacement.entry)) {
        return unexpected(InstallerError::fileSystem("写入", replacement.journal.path(), written));
    }

    const fs::path backupPath = snapshot.backupPath;
    bool unsupported = injectedFailure(InstallerStep::exchange);
    std::error_code swapped;
    if (!unsupported) {
        swapped = injectedFailure(InstallerStep::replace) ? injectedError()
                                                          : installer::exchangeItems(stage, target, unsupported);
    }
    if (unsupported) {
        // No atomic exchange here: the old bundle moves out first, then the copy moves in.
        faultPoint("backup-move");
        std::error_code moved = injectedFailure(InstallerStep::backupMove)
                                    ? injectedError()
                                    : installer::moveItem(target, backupPath, replacement.doomed,
                                                          platform_.availableBytes, "backup-move");
        if (moved) return unexpected(installer::copyFailure("移动", target, backupPath, moved));
        faultPoint("backup-move");
        reportReplacing();
        std::error_code renamed =
            injectedFailure(InstallerStep::replace) ? injectedError() : installer::renameNoReplace(stage, target);
        if (!renamed) faultPoint("rename");
        if (renamed) {
            if (itemExists(backupPath) && !itemExists(target)) {
                (void)installer::moveItem(backupPath, target, fs::path(backupPath.string() + ".old"),
                                          platform_.availableBytes);
            }
            if (itemExists(backupPath)) {
                // It could not go back: keep it as a recorded snapshot rather than lose it.
                removeSnapshotFolder.armed = false;
                installer::describeKeptBundle(snapshot);
                (void)recordBackupSnapshot(snapshot, request.maxBackups);
            }
            return unexpected(InstallerError::fileSystem("重命名", stage, renamed));
        }
    } else if (!swapped) {
        // The new bundle is in place; the old one now sits under the stage name.
        faultPoint("exchange");
        installer::syncFolder(replacement.folder);
        faultPoint("backup-move");
        std::error_code moved = injectedFailure(InstallerStep::backupMove)
                                    ? injectedError()
                                    : installer::moveItem(stage, backupPath, replacement.doomed,
                                                          platform_.availableBytes, "backup-move");
        if (!moved) faultPoint("backup-move");
        if (moved) {
            bool ignored = false;
            if (installer::exchangeItems(stage, target, ignored)) {
                // Neither order holds now; the journal lets the next run finish the move.
                replacement.keepStage = true;
                removeSnapshotFolder.armed = false;
                replacement.keepJournal = true;
            }
            return unexpected(installer::copyFailure("移动", target, backupPath, moved));
        }
        reportReplacing();
    } else {
        // The exchange is the rename, so its failure follows the replacement report.
        reportReplacing();
        return unexpected(InstallerError::fileSystem("重命名", stage, swapped));
    }
    removeSnapshotFolder.armed = false;
    installer::syncFolder(replacement.folder);
    installer::syncFolder(snapshotFolder);
    snapshot.createdAt = currentTimestamp();
    installer::describeKeptBundle(snapshot);
    return snapshot;
}

Expected<void, InstallerError> AtomicInstaller::placeIntoEmptyTarget(Replacement& replacement,
                                                                     const BundleRequest& request) const {
    // Nothing to replace: one rename.
    request.report(TaskPhase::installing, 0.94, "正在原子替换 " + replacement.target.filename().string() + "…");
    installer::flushFileSystem(replacement.stage);
    std::error_code renamed = injectedFailure(InstallerStep::replace)
                                  ? injectedError()
                                  : installer::renameNoReplace(replacement.stage, replacement.target);
    if (renamed) return unexpected(InstallerError::fileSystem("重命名", replacement.stage, renamed));
    faultPoint("rename");
    installer::syncFolder(replacement.folder);
    return {};
}

}  // namespace orvane
