/*
 * Pushes one account's local rows to the server in full and, the other way round, replaces the
 * local ledger rows with the server's copy. Both operations register in the shared context,
 * remember its session number and check connection and account before they send anything. They
 * compare the session number again after waits, because a sign-out can happen while a coroutine is
 * suspended. The restore flushes local changes first, then collects and checks the four ledger
 * tables, and replaces the local ones only as its last step, so a refusal on the way never costs a
 * local row.
 */
#include "app/services/sync/sync_backup.h"

#include "app/utils/diagnostics.h"
#include "platform/services.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vk {

using namespace syncutil;

namespace {

// Where an error surfaced; C++ keeps no stack trace of its own.
const QString kBackupTrace = QStringLiteral("    at SyncService::backupToCloud");
const QString kRestoreTrace = QStringLiteral("    at SyncService::restoreFromCloud");

// The server's rows as this user's synced records.
template <typename Model>
QList<Model> asRestored(const RowList &rows, qint64 userId)
{
    QList<Model> out;
    out.reserve(rows.size());
    // Owner and sync status are set here whatever the server's row says, so the restored rows
    // belong to the account being restored and do not count as changes waiting to go up.
    for (const RowMap &row : rows) {
        Model m = Model::fromMap(row);
        m.userId = userId;
        m.syncStatus = kSynced;
        out.append(m);
    }
    return out;
}

} // namespace

QCoro::Task<RowsReply> SyncBackup::queryByNumber(QString table, QString column, qint64 value, bool orderById)
{
    // The restore's queries carry the id as a JSON number, not as its text.
    const QJsonObject condition{{QStringLiteral("columnName"), column},
                                {QStringLiteral("condition"), QStringLiteral("=")},
                                {QStringLiteral("columnValue"), value}};
    QJsonObject request{{QStringLiteral("tableName"), table}, {QStringLiteral("conditions"), QJsonArray{condition}}};
    if (orderById)
        request.insert(QStringLiteral("orderBy"),
                       QJsonArray{QJsonObject{{QStringLiteral("columnName"), QStringLiteral("id")},
                                              {QStringLiteral("condition"), QStringLiteral("ASC")}}});
    const ApiReply reply = co_await api().request(std::move(request), QStringLiteral("GetConditionRows"));
    RowsReply out;
    if (auto rows = reply.rows()) {
        out.rows = std::move(*rows);
        co_return out;
    }
    // Without rows in the reply, out.rows stays unset and error says why. The callers need that to
    // tell a failed query from a table that is merely empty.
    const QString failed = reply.failedText();
    out.error = failed.isEmpty() ? QStringLiteral("Unexpected reply: ") + reply.toText() : failed;
    co_return out;
}

QCoro::Task<SyncResult> SyncBackup::backupToCloudResult(qint64 userId)
{
    const ActiveGuard active(m_ctx);
    const quint64 session = m_ctx.session;
    SyncResult result;
    result.userId = userId;
    if (!co_await m_ctx.isOnline()) {
        diag(QStringLiteral("[Backup] No internet connection."));
        result.reason = QStringLiteral("offline");
        co_return result;
    }
    try {
        if (!co_await m_ctx.servesAccount(userId)) {
            diag(QStringLiteral("[Backup] No signed-in account; nothing is sent."));
            result.reason = QStringLiteral("no account");
            co_return result;
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Backup] Exception during backup: ") + errorText(e) + QLatin1Char('\n') + kBackupTrace);
        result.reason = errorText(e);
        result.preferencesFailed = isPreferenceError(e);
        co_return result;
    }
    diag(QStringLiteral("[Backup] Starting full cloud backup for userId=") + num(userId) + QStringLiteral("..."));
    try {
        // A profile change may be queued under another user id than the one being backed up, so
        // the queued id is pushed first and the requested one after it, both before the rows.
        const qint64 queued = co_await m_profile.pendingProfileUserId();
        co_await m_profile.syncProfileNow(queued);
        co_await m_profile.syncProfileNow(userId);
        // The run of another account's session would serve that account, not this one.
        if (m_ctx.current(session))
            result = co_await m_runWhenIdle(userId, {.force = false, .forceFullBackup = true});
        // Covers two cases: the session ended during the profile pushes and the run was skipped,
        // or it ended during the run itself. In both, the result is turned into a failure and no
        // time stamp is written.
        if (!m_ctx.current(session)) {
            diag(QStringLiteral("[Backup] Backup for userId=") + num(userId) + QStringLiteral(" stopped: ") +
                 m_ctx.endedBy() + QLatin1Char('.'));
            result.outcome = SyncOutcome::failed;
            result.reason = QStringLiteral("signed out");
            co_return result;
        }
        // Other outcomes of the run are handed on unchanged, and neither time stamp moves.
        if (result.outcome != SyncOutcome::done)
            co_return result;
        const QString now = localIsoNow();
        // "Backed up" only when nothing is left on this device, counted again: the run's
        // own count is older than whatever was written since.
        if (result.pendingAfter == 0) {
            // Say the run ends with pendingAfter 0 and an edit is saved right after it: the
            // recount gives rows 1, clear() is false, and last_sync_time moves while
            // last_backup_time keeps its old value.
            const PendingNow after = co_await m_ctx.pendingNow(result.userId);
            // The recount suspends as well, so the session is compared once more before a
            // preference is written.
            if (!m_ctx.current(session)) {
                result.outcome = SyncOutcome::failed;
                co_return result;
            }
            if (after.clear())
                prefs().setString(kLastBackupTime, now);
        }
        prefs().setString(kLastSyncTime, now);
        diag(QStringLiteral("[Backup] Full cloud backup finished for userId=") + num(userId) + QStringLiteral("."));
    } catch (const std::exception &e) {
        // The time stamps are written inside this try block too: a push that went through but
        // whose stamp could not be stored is reported as failed, with preferencesFailed telling
        // the two apart.
        diag(QStringLiteral("[Backup] Exception during backup: ") + errorText(e) + QLatin1Char('\n') + kBackupTrace);
        result.outcome = SyncOutcome::failed;
        result.reason = errorText(e);
        result.preferencesFailed = isPreferenceError(e);
    }
    co_return result;
}

QCoro::Task<RestoreResult> SyncBackup::restoreFromCloudResult(qint64 userId, std::optional<QString> email)
{
    const ActiveGuard active(m_ctx);
    const quint64 session = m_ctx.session;
    // The default result stands for the endings without a refusal of their own: offline, no
    // account, signed out, a wrong server account, an unanswered table or an exception. Which one
    // it was appears only in the diagnostic line.
    const RestoreResult failed;
    const auto refused = [](RestoreOutcome why, int pending = 0) { return RestoreResult{why, pending}; };
    // Signed out meanwhile: the server's copy is not this device's to take any more.
    const auto accountGone = [&] {
        if (m_ctx.current(session))
            return false;
        diag(QStringLiteral("[Restore] Restore for userId=") + num(userId) + QStringLiteral(" stopped: ") +
             m_ctx.endedBy() + QLatin1Char('.'));
        return true;
    };
    if (!co_await m_ctx.isOnline()) {
        diag(QStringLiteral("[Restore] No internet connection."));
        co_return failed;
    }
    try {
        if (!co_await m_ctx.servesAccount(userId)) {
            diag(QStringLiteral("[Restore] No signed-in account; nothing is asked of the server."));
            co_return failed;
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Restore] Exception: ") + errorText(e) + QLatin1Char('\n') + kRestoreTrace);
        co_return failed;
    }
    // Starts as the requested id and takes over the id the flush reports once that is done. The
    // pending counts, the queries and the ledger rows written below all use this one, not userId.
    qint64 restoreUser = userId;
    try {
        // A server that lost rows this device has gets every one of them back first
        // (the recovery push); only then is its copy whole enough to restore from.
        const bool recover = co_await m_recoveryNeeded(userId);
        if (accountGone())
            co_return failed;
        const SyncResult flush = co_await m_runWhenIdle(userId, {.force = true, .forceFullBackup = recover});
        // A flush that did not finish does not end the restore by itself. Whatever it left unsent
        // is found by the pending count below, which stops the restore there.
        if (flush.outcome == SyncOutcome::done)
            restoreUser = flush.userId;
        else if (flush.outcome == SyncOutcome::failed && m_ctx.current(session))
            diag(QStringLiteral("[Restore] Pre-restore flush failed (continuing anyway): ") + flush.reason);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Restore] Pre-restore flush failed (continuing anyway): ") + errorText(e));
    }
    if (accountGone())
        co_return failed;

    try {
        // Replacing rows that never reached the server would lose them.
        const int pending = co_await db().countPendingSyncRows(restoreUser);
        // With two rows still unsent, for example, the caller gets stoppedPending with a count of
        // 2, and nothing has been fetched from the server for the restore yet.
        if (pending > 0) {
            diag(QStringLiteral("[Restore] ") + num(pending) +
                 QStringLiteral(" change(s) still pending after the flush. Restore stopped to keep them."));
            co_return refused(RestoreOutcome::stoppedPending, pending);
        }

        // The account's row is looked up by address first, and by id only when that gave nothing.
        // Finding neither is no error: the restore goes on and the local profile stays as it is.
        std::optional<RowMap> userRow;
        const QString mail = email.value_or(QString());
        if (!mail.isEmpty())
            userRow = co_await api().getUserByEmail(mail);
        if (!userRow && restoreUser > 0) {
            const RowsReply byId = co_await queryByNumber(kUsers, QStringLiteral("id"), restoreUser, false);
            if (byId.answered() && !byId.rows->isEmpty())
                userRow = byId.rows->first();
        }
        if (accountGone())
            co_return failed;
        if (userRow) {
            const UserModel user = UserModel::fromMap(*userRow);
            // An address can lead to another account's row. With restoreUser 7 and a row whose id
            // is 12, the restore ends here, before that profile is written locally. A row without
            // an id passes this test.
            if (user.id && *user.id != restoreUser) {
                diag(QStringLiteral("[Restore] Server account ") + num(*user.id) + QStringLiteral(" is not userId=") +
                     num(restoreUser) + QStringLiteral(". Restore stopped."));
                co_return failed;
            }
            // Profile and currencies are written before the ledger tables are fetched and checked,
            // so a restore refused further down has still refreshed these two.
            co_await db().insertUser(user, WriteOptions{.keepServerStamps = true});
            diag(QStringLiteral("[Restore] Restored user profile from server: primaryCurrency=") +
                 num(user.primaryCurrencyId) + QStringLiteral(", secendCurrency=") + num(user.secendCurrencyId));
        }

        const RowsReply currencies = co_await api().queryAllRows(QStringLiteral("currencies"));
        if (accountGone())
            co_return failed;
        // An unanswered currency query is treated like an empty list: the local currencies stay
        // and the restore continues. The ledger tables below are stricter, because their local
        // rows get replaced rather than merged.
        const RowList currencyRows = currencies.rows.value_or(RowList());
        diag(QStringLiteral("[Restore] Got ") + num(currencyRows.size()) + QStringLiteral(" currencies from server."));
        if (!currencyRows.isEmpty()) {
            QList<CurrencyModel> list;
            list.reserve(currencyRows.size());
            for (const RowMap &row : currencyRows)
                list.append(CurrencyModel::fromMap(row));
            co_await db().upsertCurrencies(list);
        }

        // Filled in the order of kLedgerTables: categories, parties, transactions, notes. The
        // fixed indexes 0 to 3 used below rely on that order, so a change to the list has to be
        // followed here.
        QList<RowList> tables;
        for (const QString &table : kLedgerTables) {
            const RowsReply reply =
                co_await queryByNumber(table, QStringLiteral("user_id"), restoreUser, true);
            if (accountGone())
                co_return failed;
            if (!reply.answered()) {
                // A failed query is not an empty table.
                diag(QStringLiteral("[Restore] Server did not answer for ") + table + QStringLiteral(": ") +
                     m_ctx.serverText(reply.error) + QStringLiteral(". Local data kept."));
                co_return failed;
            }
            // A row deleted from here that a late write put back on the server stays
            // deleted, as the pull would have it; restored, it would live on. A copy
            // written after the delete (a party kept on another device, or one an entry
            // saved elsewhere keeps) is restored.
            RowList rows;
            rows.reserve(reply.rows->size());
            // Holds the uuids of rows that are left out of the restore. Their server copies are
            // deleted once the whole table has been sorted, before the next table is queried.
            QStringList again;
            for (const RowMap &row : *reply.rows) {
                auto older = m_deletes.cameBackOlder(table, row);
                if (co_await std::move(older))
                    again.append(textOf(row, QStringLiteral("uuid")));
                else
                    rows.append(row);
            }
            for (const QString &uuid : again)
                co_await m_deletes.deleteServerRowByUuid(table, uuid, SyncDeletes::DeleteKind::OlderCopyAgain);
            // Appended even when no row is left, since skipping a table would shift the indexes of
            // those after it.
            tables.append(rows);
        }
        diag(QStringLiteral("[Restore] Server returned: Cats=") + num(tables[0].size()) + QStringLiteral(", Parties=") +
             num(tables[1].size()) + QStringLiteral(", Trans=") + num(tables[2].size()) + QStringLiteral(", Notes=") +
             num(tables[3].size()));
        // The test sees the filtered rows, so a server that holds nothing except rows deleted here
        // counts as empty too. One non-empty table is enough to go on.
        if (tables[0].isEmpty() && tables[1].isEmpty() && tables[2].isEmpty() && tables[3].isEmpty()) {
            diag(QStringLiteral("[Restore] No remote data found for userId=") + num(restoreUser) +
                 QStringLiteral(". Aborting clear to protect local data."));
            co_return refused(RestoreOutcome::serverEmpty);
        }
        // The recovery push could not put every row back: what the server holds is
        // only part of the account.
        if (m_ctx.accountLost.contains(restoreUser)) {
            diag(QStringLiteral("[Restore] The server lost this account's rows for userId=") + num(restoreUser) +
                 QStringLiteral("; its copy is not whole. Aborting clear to protect local data."));
            co_return refused(RestoreOutcome::serverIncomplete);
        }
        // An older copy may have landed on the server after the flush looked (another
        // device's edit made before this one): restoring it would undo the later edit
        // everywhere. Such rows go up again, and the restore stops as for any change
        // still pending.
        int newer = 0;
        // All four tables are gone through before newer is looked at, so that the newer rows of
        // each are queued again and not just those of the first table that has some.
        for (qsizetype i = 0; i < kLedgerTables.size(); ++i) {
            if (accountGone())
                co_return failed;
            auto requeue = m_pull.requeueRowsNewerThan(kLedgerTables[i], restoreUser, tables[i]);
            newer += co_await std::move(requeue);
        }
        if (newer > 0) {
            // The count returned is read from the database again instead of taken from newer, so
            // it also includes other changes that are pending by now.
            diag(QStringLiteral("[Restore] ") + num(newer) +
                 QStringLiteral(" row(s) here are newer than the server's copy. Restore stopped to keep them."));
            co_return refused(RestoreOutcome::stoppedPending, co_await db().countPendingSyncRows(restoreUser));
        }
        if (accountGone())
            co_return failed;
        diag(QStringLiteral("[Restore] Bulk restoring data for userId=") + num(restoreUser) + QStringLiteral("..."));

        const auto cats = asRestored<CategoryModel>(tables[0], restoreUser);
        const auto parties = asRestored<PartyModel>(tables[1], restoreUser);
        const auto trans = asRestored<TransactionModel>(tables[2], restoreUser);
        const auto notes = asRestored<NoteModel>(tables[3], restoreUser);
        // The refusal is only noted in the handler, because C++ does not allow co_await inside a
        // catch block and the answer needs another count from the database.
        bool changedMeanwhile = false;
        try {
            // The arguments do not follow the table order: notes come second here but last in
            // tables. With refuseWhenPending, a change saved since the earlier count makes the
            // call throw instead of being overwritten.
            co_await db().restoreUserData(cats, notes, parties, trans, restoreUser,
                                          RestoreOptions{.refuseWhenPending = true});
        } catch (const DatabaseError &e) {
            // Any other database error goes on to the outer handler, which logs it and returns the
            // plain failure.
            if (e.kind() != DatabaseError::Kind::pendingRows)
                throw;
            changedMeanwhile = true;
        }
        if (changedMeanwhile) {
            diag(QStringLiteral("[Restore] Local changes appeared during the restore. Restore stopped to keep them."));
            co_return refused(RestoreOutcome::stoppedPending, co_await db().countPendingSyncRows(restoreUser));
        }
        // The local rows are already replaced at this point. If the session ended during the
        // write, the time stamps are left alone and the caller is told the restore failed.
        if (accountGone())
            co_return failed;
        diag(QStringLiteral("[Restore] Restore complete."));
        prefs().setString(kLastRestoreTime, localIsoNow());
        prefs().setString(kLastSyncTime, localIsoNow());
        co_return RestoreResult{RestoreOutcome::restored, 0};
    } catch (const std::exception &e) {
        // When the session has ended, the error is logged as a stopped restore and its own text is
        // dropped.
        if (accountGone())
            co_return failed;
        diag(QStringLiteral("[Restore] Exception: ") + errorText(e) + QLatin1Char('\n') + kRestoreTrace);
        co_return failed;
    }
}

} // namespace vk
