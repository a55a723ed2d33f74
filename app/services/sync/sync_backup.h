#pragma once

#include "app/services/sync/sync_context.h"
#include "app/services/sync/sync_deletes.h"
#include "app/services/sync/sync_profile.h"
#include "app/services/sync/sync_pull.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace vk {

// The backup (a full push after the running run) and the restore (the server's copy in
// place of the local rows, only when nothing here would be lost by it).
class SyncBackup {
public:
    using RunFn = std::function<QCoro::Task<SyncResult>(qint64 userId, SyncFlags flags)>;
    using RecoveryFn = std::function<QCoro::Task<bool>(qint64 userId)>;

    // runWhenIdle: a run once the running one has ended; recoveryNeeded: whether the
    // server lacks rows this device has (the integrity check's tests).
    SyncBackup(SyncContext &ctx, SyncDeletes &deletes, SyncPull &pull, SyncProfile &profile, RunFn runWhenIdle,
               RecoveryFn recoveryNeeded)
        : m_ctx(ctx), m_deletes(deletes), m_pull(pull), m_profile(profile), m_runWhenIdle(std::move(runWhenIdle)),
          m_recoveryNeeded(std::move(recoveryNeeded))
    {
    }

    QCoro::Task<SyncResult> backupToCloudResult(qint64 userId);
    QCoro::Task<RestoreResult> restoreFromCloudResult(qint64 userId, std::optional<QString> email);

private:
    QCoro::Task<RowsReply> queryByNumber(QString table, QString column, qint64 value, bool orderById);

    DBHelper &db() const { return m_ctx.db(); }
    ApiClient &api() const { return m_ctx.api(); }
    PreferenceStore &prefs() const { return m_ctx.prefs(); }

    SyncContext &m_ctx;
    SyncDeletes &m_deletes;
    SyncPull &m_pull;
    SyncProfile &m_profile;
    RunFn m_runWhenIdle;
    RecoveryFn m_recoveryNeeded;
};

} // namespace vk
