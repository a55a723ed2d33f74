#include "app/services/sync/sync_immediate.h"

#include "app/services/sync/sync_push.h"
#include "app/utils/diagnostics.h"
#include "platform/services.h"

#include <QCoroSignal>

namespace vk {

using namespace syncutil;

// The immediate operations of one row follow each other: a delete never overtakes the
// upsert still under way for the same row. Each waiter has its own gate, opened in turn.
struct SyncImmediate::RowTurn {
    RowTurn(SyncImmediate *s, QString k) : service(s), key(std::move(k)) {}
    ~RowTurn()
    {
        auto it = service->m_rowQueues.find(key);
        if (it == service->m_rowQueues.end())
            return;
        while (!it->isEmpty()) {
            // The next in line resumes from the event loop, not inside this destructor.
            const QPointer<WaitGate> next = it->takeFirst();
            if (next) {
                openLater(next);
                return;
            }
        }
        service->m_rowQueues.erase(it);
    }
    RowTurn(const RowTurn &) = delete;
    RowTurn &operator=(const RowTurn &) = delete;
    SyncImmediate *service;
    QString key;
};

QCoro::Task<std::unique_ptr<SyncImmediate::RowTurn>> SyncImmediate::waitRowTurn(QString table, qint64 id)
{
    const QString key = table + QLatin1Char('#') + num(id);
    auto it = m_rowQueues.find(key);
    if (it == m_rowQueues.end()) {
        m_rowQueues.insert(key, {}); // this one goes at once; later ones queue
    } else {
        auto gate = std::make_unique<WaitGate>();
        it->append(gate.get());
        co_await qCoro(gate.get(), &WaitGate::opened);
    }
    co_return std::make_unique<RowTurn>(this, key);
}


QCoro::Task<void> SyncImmediate::writeSuccessTimes(qint64 userId, quint64 session)
{
    prefs().setInt(kLastSyncUserId, userId);
    const QString now = localIsoNow();
    prefs().setString(kLastSyncTime, now);
    const PendingNow after = co_await m_ctx.pendingNow(userId);
    if (after.clear() && m_ctx.current(session)) {
        prefs().setString(kLastBackupTime, now);
        prefs().setString(kLastSyncError, QString());
    }
}

QCoro::Task<void> SyncImmediate::immediateUpsert(RowMap row, qint64 id, QString table, qint64 userId)
{
    const ActiveGuard active(m_ctx);
    const quint64 session = m_ctx.session;
    const auto turn = co_await waitRowTurn(table, id);
    const QString label = table + QLatin1Char('#') + num(id);
    // Signed out meanwhile: the account's answers change nothing here.
    const auto accountGone = [&] {
        if (m_ctx.current(session))
            return false;
        diag(QStringLiteral("[Sync] Real-time upsert of ") + label + QStringLiteral(" dropped: ") + m_ctx.endedBy() +
             QLatin1Char('.'));
        return true;
    };
    try {
        if (!co_await m_ctx.servesAccount(userId) || !m_ctx.current(session))
            co_return;
        if (!co_await m_ctx.isOnline()) {
            diag(QStringLiteral("[Sync] Offline — upsert of ") + label +
                 QStringLiteral(" stays pending for later sync."));
            co_return;
        }
        RowMap form = row;
        form.remove(QStringLiteral("id"));
        const QString uuid = textOf(form, QStringLiteral("uuid"));
        if (table == kTransactions) {
            const ServerIdMaps maps = co_await m_pull.fetchServerIdMaps(userId);
            const std::optional<RowMap> translated = SyncPush::serverFormFor(table, maps)(row);
            if (!translated) {
                diag(QStringLiteral("[Sync] Real-time upsert of ") + label +
                     QStringLiteral(" waits for the next sync."));
                co_return;
            }
            form = SyncPush::remapTransactionFks(std::move(form), row, maps.cats, maps.parties);
        }
        if (accountGone())
            co_return;
        // A row deleted here since it was saved is not sent: its delete follows in turn.
        const QStringList outgoing{uuid};
        if (!uuid.isEmpty() && !(co_await db().markRowsAsSent(table, outgoing)).contains(uuid)) {
            diag(QStringLiteral("[Sync] Real-time upsert of ") + label +
                 QStringLiteral(" not sent: the row is gone or being deleted."));
            co_return;
        }
        const bool accepted = co_await api().insertOrUpdateRow(form, table);
        if (accountGone())
            co_return;
        if (!accepted) {
            diag(QStringLiteral("[Sync] Real-time upsert failed for ") + label +
                 QStringLiteral(" — will retry on next sync."));
            co_return;
        }
        // Marked only while the row is still the one that went up.
        const QString pushedAt = textOf(row, QStringLiteral("updated_at"));
        if (!uuid.isEmpty()) {
            co_await db().markRowsAsSyncedByUuid(table, oneMark(uuid, pushedAt));
            if (!(co_await db().getRowByUuid(table, uuid))) {
                // Deleted here while it was on the way: it must not live on at the server.
                if (!co_await m_deletes.deleteServerRowByUuid(table, uuid))
                    diag(QStringLiteral("[Sync] Could not take deleted ") + table + QStringLiteral(" row ") + uuid +
                         QStringLiteral(" off the server."));
                co_return;
            }
        } else {
            co_await db().markRowAsSynced(table, id, pushedAt);
        }
        if (accountGone())
            co_return;
        diag(QStringLiteral("[Sync] Real-time upsert: ") + label + QStringLiteral(" pushed to server."));
        co_await writeSuccessTimes(userId, session);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] immediateUpsert error for ") + label + QStringLiteral(": ") + errorText(e));
    }
}

QCoro::Task<void> SyncImmediate::immediateDelete(qint64 id, QString table, qint64 userId)
{
    const ActiveGuard active(m_ctx);
    QString uuid;
    try {
        if (const auto row = co_await db().getRowById(table, id))
            uuid = textOf(*row, QStringLiteral("uuid"));
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] immediateDelete error for ") + table + QLatin1Char('#') + num(id) +
             QStringLiteral(": ") + errorText(e));
        co_return;
    }
    co_await immediateDeleteRow(id, uuid, table, userId);
}

QCoro::Task<void> SyncImmediate::immediateDeleteRow(qint64 id, QString uuid, QString table, qint64 userId)
{
    const ActiveGuard active(m_ctx);
    const quint64 session = m_ctx.session;
    const auto turn = co_await waitRowTurn(table, id);
    const QString label = table + QLatin1Char('#') + num(id);
    try {
        if (!co_await m_ctx.servesAccount(userId) || !m_ctx.current(session))
            co_return;
        if (!co_await m_ctx.isOnline()) {
            diag(QStringLiteral("[Sync] Offline — delete of ") + label +
                 QStringLiteral(" kept as pending_delete for later sync."));
            co_return;
        }
        if (uuid.isEmpty()) {
            // Never on the server under a name it knows: nothing to send.
            const auto row = co_await db().getRowById(table, id);
            if (row && textOf(*row, QStringLiteral("uuid")).isEmpty())
                co_await db().hardDeleteRow(table, id);
            co_return;
        }
        // By uuid, never by id: the id may hold another row by now. A row already
        // removed here never got to the server, or its push on the way takes it off.
        const auto here = co_await db().getRowByUuid(table, uuid);
        if (!here)
            co_return;
        if (table == kParties && co_await m_deletes.partyDeleteGivesWay(uuid, *here))
            co_return;
        const bool confirmed = co_await m_deletes.deleteServerRowByUuid(table, uuid);
        if (!m_ctx.current(session)) {
            diag(QStringLiteral("[Sync] Real-time delete of ") + label + QStringLiteral(" dropped: ") +
                 m_ctx.endedBy() + QLatin1Char('.'));
            co_return;
        }
        if (!confirmed) {
            diag(QStringLiteral("[Sync] Server delete failed for ") + table + QStringLiteral(" uuid=") + uuid +
                 QStringLiteral(" — will retry on next sync."));
            co_return;
        }
        co_await db().hardDeleteByUuid(table, uuid);
        diag(QStringLiteral("[Sync] Real-time delete: ") + label + QStringLiteral(" removed from server & local DB."));
        co_await writeSuccessTimes(userId, session);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] immediateDelete error for ") + label + QStringLiteral(": ") + errorText(e));
    }
}

} // namespace vk
