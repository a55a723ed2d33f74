#pragma once

#include "app/services/sync/sync_context.h"

#include <QCoroTask>

namespace vk {

// The user's own row on the server: the queued profile push, the pull of a newer
// server copy, the account check of a run (found, re-created, moved to the server's id)
// and the lost-account rule (the user row goes back only after every other row).
class SyncProfile {
public:
    explicit SyncProfile(SyncContext &ctx) : m_ctx(ctx) {}

    QCoro::Task<qint64> pendingProfileUserId();
    QCoro::Task<void> queueProfileSync(qint64 userId);
    QCoro::Task<bool> syncProfileNow(qint64 userId);
    // The push of whichever profile is queued.
    QCoro::Task<void> syncQueuedProfile();
    QCoro::Task<bool> pullProfile(qint64 userId);

    struct Ensured {
        qint64 userId = 0;        // the id the run serves (the server's after a move)
        bool sawAccount = false;  // the server held the user row before anything was pushed
    };
    // Finds the account on the server by address; moves the local rows to the server's
    // id when it differs.
    QCoro::Task<Ensured> ensureUserOnServer(qint64 userId);
    // After a full push put back every row of a lost account: the user row goes last.
    QCoro::Task<void> putLostAccountBack(qint64 userId, qint64 runUser);

private:
    QCoro::Task<void> noteIfAccountLost(qint64 userId);

    DBHelper &db() const { return m_ctx.db(); }
    ApiClient &api() const { return m_ctx.api(); }
    PreferenceStore &prefs() const { return m_ctx.prefs(); }

    SyncContext &m_ctx;
};

} // namespace vk
