#include "app/services/sync/sync_profile.h"

#include "app/models/map_read.h"
#include "app/services/sync_merge.h"
#include "app/utils/diagnostics.h"
#include "platform/services.h"

namespace vk {

using namespace syncutil;

QCoro::Task<qint64> SyncProfile::pendingProfileUserId()
{
    try {
        co_return prefs().getInt(kPendingProfile).value_or(0);
    } catch (const PreferenceError &e) {
        diag(QStringLiteral("[Sync] Queued profile unreadable: ") + errorText(e));
        co_return 0;
    }
}

QCoro::Task<void> SyncProfile::queueProfileSync(qint64 userId)
{
    if (userId <= 0)
        co_return;
    try {
        prefs().setInt(kPendingProfile, userId);
    } catch (const PreferenceError &e) {
        diag(QStringLiteral("[Sync] Profile not queued: ") + errorText(e));
    }
    co_await syncProfileNow(userId);
}

QCoro::Task<bool> SyncProfile::syncProfileNow(qint64 userId)
{
    const ActiveGuard active(m_ctx);
    const quint64 session = m_ctx.session;
    if (userId <= 0)
        co_return false;
    const auto dropPending = [this] {
        try {
            prefs().remove(kPendingProfile);
        } catch (const PreferenceError &e) {
            diag(QStringLiteral("[Sync] Profile queue not cleared: ") + errorText(e));
        }
    };
    try {
        if (!co_await m_ctx.isOnline())
            co_return false;
        if (m_ctx.isGuest()) {
            dropPending();
            co_return true;
        }
        const auto user = co_await db().getUserById(userId);
        if (!user || SyncContext::isGuestAddress(user->email)) {
            dropPending();
            co_return true;
        }
        co_await noteIfAccountLost(userId);
        if (!m_ctx.current(session))
            co_return false;
        if (m_ctx.accountLost.contains(userId)) {
            // The user row marks the account as whole on the server; a full run puts it
            // back after the rows.
            try {
                prefs().setInt(kPendingProfile, userId);
            } catch (const PreferenceError &e) {
                diag(QStringLiteral("[Sync] Profile not queued: ") + errorText(e));
            }
            diag(QStringLiteral("[Sync] Profile push waits until every row of userId=") + num(userId) +
                 QStringLiteral(" is on the server again."));
            co_return false;
        }
        const bool pushed = co_await api().createOrUpdateUser(profileForServer(*user));
        if (!m_ctx.current(session))
            co_return false; // signed out meanwhile: its queue is not this account's any more
        if (pushed) {
            dropPending();
            diag(QStringLiteral("[Sync] Profile synced for userId=") + num(userId) + QStringLiteral("."));
            co_return true;
        }
        diag(QStringLiteral("[Sync] Profile push failed — stays queued for userId=") + num(userId) +
             QStringLiteral("."));
        co_return false;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Profile sync failed (stays queued): ") + errorText(e));
        co_return false;
    }
}

QCoro::Task<bool> SyncProfile::pullProfile(qint64 userId)
{
    const ActiveGuard active(m_ctx);
    const quint64 session = m_ctx.session;
    if (userId <= 0)
        co_return false;
    try {
        if (!co_await m_ctx.isOnline())
            co_return false;
        if ((co_await pendingProfileUserId()) != 0)
            co_return false; // a local change waiting to go up always wins
        if (!co_await m_ctx.servesAccount(userId))
            co_return false;
        const auto local = co_await db().getUserById(userId);
        if (!local)
            co_return false;
        const RowsReply byId = co_await api().queryConditionRows(where(QStringLiteral("id"), num(userId)), kUsers);
        std::optional<RowMap> row;
        if (byId.answered() && !byId.rows->isEmpty())
            row = byId.rows->first();
        if (!row && !local->email.isEmpty()) {
            try {
                row = co_await api().getUserByEmail(local->email);
            } catch (const std::exception &e) {
                diag(QStringLiteral("[Sync] Profile lookup by email failed: ") + errorText(e));
            }
        }
        if (!row)
            co_return false;
        // The record would read a missing stamp as now; the raw text decides.
        const QString serverStamp = mapread::text(*row, QStringLiteral("updated_at")).value_or(QString());
        const UserModel server = UserModel::fromMap(*row);
        if (!serverProfileWins(local->updatedAt, serverStamp, localOffset()) || !m_ctx.current(session))
            co_return false;
        co_await db().updateUser(server, WriteOptions{.keepServerStamps = true});
        diag(QStringLiteral("[Sync] Profile pulled from server (newer)."));
        co_return true;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Profile pull failed: ") + errorText(e));
        co_return false;
    }
}

QCoro::Task<void> SyncProfile::noteIfAccountLost(qint64 userId)
{
    // Asked before this device sends the user row: a server that answers it holds no
    // such user has lost the account (an operator's restore of an older backup).
    if (m_ctx.accountLost.contains(userId))
        co_return;
    const RowsReply reply = co_await api().queryConditionRows(where(QStringLiteral("id"), num(userId)), kUsers);
    if (!reply.answered() || !reply.rows->isEmpty())
        co_return;
    // Only an account this device has synced rows of can have been lost there.
    bool synced = false;
    for (const QString &table : kLedgerTables)
        if (!synced)
            synced = !(co_await db().getSyncedUuids(table, userId)).isEmpty();
    if (!synced)
        co_return;
    m_ctx.accountLost.insert(userId);
    diag(QStringLiteral("[Sync] The server holds no account for userId=") + num(userId) +
         QStringLiteral("; nothing is reconciled and the user row waits until every row is on it again."));
}

QCoro::Task<SyncProfile::Ensured> SyncProfile::ensureUserOnServer(qint64 userId)
{
    Ensured ensured{userId, false};
    const quint64 session = m_ctx.session;
    try {
        const auto local = co_await db().getUserById(userId);
        if (!local || local->email.isEmpty() || SyncContext::isGuestAddress(local->email))
            co_return ensured;
        const auto found = co_await api().getUserByEmail(local->email);
        // Signed out while the server answered: no user row comes back here.
        if (!m_ctx.current(session))
            co_return ensured;
        if (!found) {
            // A lost account's user row goes back last, once every row is there again
            // (see putLostAccountBack): until then no device takes the server's tables for whole.
            co_await noteIfAccountLost(userId);
            if (!m_ctx.accountLost.contains(userId) && m_ctx.current(session))
                co_await api().createOrUpdateUser(profileForServer(*local));
            co_return ensured;
        }
        ensured.sawAccount = true;
        const UserModel server = UserModel::fromMap(*found);
        // Only a real server id names the account; 0 or below is no id at all.
        if (!server.id || *server.id <= 0 || *server.id == userId)
            co_return ensured;
        const qint64 newId = *server.id;
        co_await db().reassignLocalUserId(userId, newId);
        if (!m_ctx.current(session))
            co_return ensured;
        co_await db().insertUser(server, WriteOptions{.keepServerStamps = true});
        diag(QStringLiteral("[Sync] Local user id ") + num(userId) + QStringLiteral(" reassigned to server id ") +
             num(newId) + QStringLiteral("."));
        ensured.userId = newId;
        co_return ensured;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] User repair failed: ") + errorText(e));
        co_return ensured;
    }
}

QCoro::Task<void> SyncProfile::syncQueuedProfile()
{
    const qint64 pending = co_await pendingProfileUserId();
    co_await syncProfileNow(pending);
}

QCoro::Task<void> SyncProfile::putLostAccountBack(qint64 userId, qint64 runUser)
{
    const quint64 session = m_ctx.session;
    const auto user = co_await db().getUserById(runUser);
    if (user && co_await api().createOrUpdateUser(profileForServer(*user)) && m_ctx.current(session)) {
        m_ctx.accountLost.remove(userId);
        m_ctx.accountLost.remove(runUser);
        if ((co_await pendingProfileUserId()) == runUser)
            prefs().remove(kPendingProfile); // that push was this one
        diag(QStringLiteral("[Sync] Every row of userId=") + num(runUser) +
             QStringLiteral(" is on the server again."));
    }
}

} // namespace vk
