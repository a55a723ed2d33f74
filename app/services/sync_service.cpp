/*
 * Decides when a sync run may start and in what order it works, and hands the single steps to
 * parts owned by one shared Engine. The public methods are thin: they call into the Engine and
 * wrap the task so that the Engine stays alive until it ends. A run passes the gates in runSync,
 * takes the single run slot from the triggers, then goes through runBody: settle the user id, push
 * categories and parties, fetch server ids, push transactions and notes, pull, reconcile deletes,
 * pull the profile, record the status. A session number, raised when the account changes or the
 * service closes, is compared after awaits so that late answers are dropped.
 */
#include "app/services/sync_service.h"

#include "app/database/db_helper.h"
#include "app/services/api_service.h"
#include "app/services/sync/sync_backup.h"
#include "app/services/sync/sync_context.h"
#include "app/services/sync/sync_deletes.h"
#include "app/services/sync/sync_immediate.h"
#include "app/services/sync/sync_profile.h"
#include "app/services/sync/sync_pull.h"
#include "app/services/sync/sync_push.h"
#include "app/services/sync/sync_triggers.h"
#include "app/utils/diagnostics.h"
#include "platform/connectivity_monitor.h"
#include "platform/services.h"

namespace vk {

using namespace syncutil;

namespace {

// Probed in this order, and the first table found empty on the server ends the check. Transactions
// are not probed, but a forced run still sends them, because its full flag goes to both push
// phases.
const QStringList kRecoveryTables{QStringLiteral("parties"), QStringLiteral("notes"), QStringLiteral("categories")};

// Where a run's error surfaced; C++ keeps no stack trace of its own.
const QString kRunTrace = QStringLiteral("    at SyncService::syncPendingChanges");

// Given as the reason both when a run is turned away before it starts and when it is stopped
// halfway.
const QString kSignedOut = QStringLiteral("signed out");

// Keeps the engine alive until the task has ended, whatever becomes of the service.
template <class T>
QCoro::Task<T> held([[maybe_unused]] std::shared_ptr<const void> engine, QCoro::Task<T> task)
{
    // The pointer is a by-value parameter, so its copy lives in this coroutine's frame until the
    // inner task has finished. Taken by reference, it could dangle once the service and its own
    // pointer are gone.
    co_return co_await std::move(task);
}

QCoro::Task<void> held([[maybe_unused]] std::shared_ptr<const void> engine, QCoro::Task<void> task)
{
    co_await std::move(task);
}

} // namespace

struct SyncService::Engine {
    explicit Engine(SyncService *service) : owner(service) {}

    QCoro::Task<void> checkIntegrityAndSync(qint64 userId);
    QCoro::Task<SyncResult> runSync(qint64 userId, SyncFlags flags);
    QCoro::Task<SyncResult> runBody(qint64 userId, SyncFlags flags, quint64 session);
    QCoro::Task<bool> recoveryNeeded(QString table, qint64 userId);
    // The server lost the account or lacks a whole table this device has rows of.
    QCoro::Task<bool> recoveryForced(qint64 userId);
    QCoro::Task<qint64> _ensureUserOnServer(qint64 userId);
    // The service is being freed: work under way writes nothing more and starts nothing.
    void close();

    DBHelper &db() const { return m_ctx->db(); }
    ApiClient &api() const { return m_ctx->api(); }
    PreferenceStore &prefs() const { return m_ctx->prefs(); }

    QPointer<SyncService> owner; // null once the service is gone
    // Declared first and so destroyed last: the parts below are built with a reference to this
    // context and must go before it.
    std::unique_ptr<SyncContext> m_ctx;
    std::unique_ptr<SyncDeletes> m_deletes;
    std::unique_ptr<SyncPush> m_push;
    std::unique_ptr<SyncPull> m_pull;
    std::unique_ptr<SyncProfile> m_profile;
    std::unique_ptr<SyncImmediate> m_immediate;
    std::unique_ptr<SyncTriggers> m_triggers;
    std::unique_ptr<SyncBackup> m_backup;
    bool m_runSawAccount = false; // this run found the user row on the server before pushing
};

SyncService::SyncService(SyncServiceOptions options, QObject *parent)
    : QObject(parent), m_engine(std::make_shared<Engine>(this))
{
    Engine *const e = m_engine.get(); // the parts it calls back into are its own
    e->m_ctx = std::make_unique<SyncContext>(options);
    e->m_ctx->life = m_engine;
    // Callbacks that reach the service go through this guarded pointer, because the engine can
    // outlive the service while a task is still waiting.
    const QPointer<SyncService> self(this);
    e->m_ctx->guestSession = [self] { return self && self->isGuestSession && self->isGuestSession(); };
    e->m_ctx->dataChanged = [self] {
        if (self && self->onDataChanged)
            self->onDataChanged();
    };
    // Order matters from here on: each part is handed references to parts made above it, so moving
    // a line up would dereference an empty pointer.
    e->m_deletes = std::make_unique<SyncDeletes>(*e->m_ctx);
    e->m_push = std::make_unique<SyncPush>(*e->m_ctx, *e->m_deletes, options.pushSliceRows);
    e->m_pull = std::make_unique<SyncPull>(*e->m_ctx, *e->m_deletes);
    e->m_pull->onPartyKept = [self](QString name) {
        if (self)
            Q_EMIT self->partyKeptAfterDelete(std::move(name));
    };
    e->m_profile = std::make_unique<SyncProfile>(*e->m_ctx);
    e->m_immediate = std::make_unique<SyncImmediate>(*e->m_ctx, *e->m_deletes, *e->m_pull);
    e->m_triggers = std::make_unique<SyncTriggers>(*e->m_ctx, options.timings);
    // These lambdas keep a raw engine pointer on purpose. The engine owns the triggers, so a
    // shared pointer stored in them would form a cycle and the engine would never be freed.
    e->m_triggers->integrityCheck = [e](qint64 userId) { return e->checkIntegrityAndSync(userId); };
    e->m_triggers->afterReconnect = [e] { return e->m_profile->syncQueuedProfile(); };
    e->m_triggers->run = [e](qint64 userId, SyncFlags flags) { return e->runSync(userId, flags); };
    // Built last, since it needs four of the other parts. Its two callbacks let it start a run
    // once the current one is over and ask whether a recovery push is due, without knowing the
    // Engine type.
    e->m_backup = std::make_unique<SyncBackup>(
        *e->m_ctx, *e->m_deletes, *e->m_pull, *e->m_profile,
        [e](qint64 userId, SyncFlags flags) { return e->m_triggers->runAfterIdle(userId, flags); },
        [e](qint64 userId) { return e->recoveryForced(userId); });
}

SyncService::~SyncService()
{
    m_engine->close();
}

void SyncService::Engine::close()
{
    // Raised first, so that work holding the old number finds itself out of date at its next
    // check. Emptying the callbacks below then cuts the ways by which the triggers start engine
    // work.
    ++m_ctx->session;
    m_ctx->closed = true;
    m_triggers->accountChanged();
    m_triggers->stopPeriodicSync();
    m_triggers->integrityCheck = {};
    m_triggers->afterReconnect = {};
    m_triggers->run = {};
    // Drops every connection from the monitor to the triggers, so a later network change no longer
    // reaches them. The monitor may be absent.
    if (const auto &connectivity = m_ctx->connectivity())
        connectivity->disconnect(m_triggers.get());
}

SyncService &SyncService::instance()
{
    // A plain pointer that is never deleted, so no destructor runs during static teardown, when
    // objects it relies on might already be gone.
    static auto *service = new SyncService;
    return *service;
}

QString SyncService::guestEmail()
{
    return syncutil::guestEmail();
}

void SyncService::beginAccountSession()
{
    // A run keeps the number it started with: one begun at 4 finds 5 here at its next check and
    // stops. Unlike close(), this leaves the engine open, so work begun afterwards takes the new
    // number and goes on normally.
    ++m_engine->m_ctx->session;
    m_engine->m_triggers->accountChanged();
}

QCoro::Task<bool> SyncService::isOnline()
{
    return held(m_engine, m_engine->m_ctx->isOnline());
}

bool SyncService::isRunning() const
{
    return m_engine->m_triggers->isRunning();
}

bool SyncService::isRerunQueued() const
{
    return m_engine->m_triggers->isRerunQueued();
}

bool SyncService::debouncePending() const
{
    return m_engine->m_triggers->debouncePending();
}

int SyncService::activeOperations() const
{
    return m_engine->m_ctx->active;
}

const SyncTimings &SyncService::timings() const
{
    return m_engine->m_triggers->timings();
}

// ---------------------------------------------------------------------------
// Triggers

void SyncService::scheduleAutoBackup(qint64 userId)
{
    m_engine->m_triggers->scheduleAutoBackup(userId);
}

void SyncService::startPeriodicSync()
{
    m_engine->m_triggers->startPeriodicSync();
}

void SyncService::stopPeriodicSync()
{
    m_engine->m_triggers->stopPeriodicSync();
}

QCoro::Task<bool> SyncService::Engine::recoveryNeeded(QString table, qint64 userId)
{
    // Local rows are looked for first, so a device with nothing to put back sends no request for
    // this table.
    bool haveLocal = false;
    if (table == kParties)
        haveLocal = !(co_await db().getParties(userId, true)).isEmpty();
    else if (table == kNotes)
        haveLocal = !(co_await db().getNotes(userId)).isEmpty();
    else {
        // Read without making the defaults: those wait until a pull has asked the server.
        const RowList rows = co_await db().getSyncIndexRows(table, userId);
        // Rows waiting to be deleted do not count as local data. With three categories all marked
        // for deletion this stays false, and an empty server table then forces nothing.
        for (const RowMap &row : rows)
            haveLocal = haveLocal || statusOf(row) != kPendingDelete;
    }
    if (!haveLocal)
        co_return false;
    RowsReply reply = co_await api().queryConditionRows(where(QStringLiteral("user_id"), num(userId)), table);
    if (!reply.answered()) {
        // No answer is not an empty table: nothing is forced on it.
        diag(QStringLiteral("[Sync] Server unreachable checking ") + table + QStringLiteral(": ") +
             m_ctx->serverText(reply.error));
        co_return false;
    }
    if (!reply.rows->isEmpty())
        co_return false;
    diag(QStringLiteral("[Sync] Server missing ") + table + QStringLiteral(" for user ") + num(userId) +
         QStringLiteral(". Forcing recovery push."));
    co_return true;
}

QCoro::Task<bool> SyncService::Engine::recoveryForced(qint64 userId)
{
    // A loss already noted settles the question without any request.
    if (m_ctx->accountLost.contains(userId)) {
        diag(QStringLiteral("[Sync] Server lost the account of user ") + num(userId) +
             QStringLiteral(". Forcing recovery push."));
        co_return true;
    }
    // Taken once, before the loop, so the test inside it looks at all requests made since then and
    // not just those for the latest table. Leaving the loop that way means no recovery is forced.
    const auto mark = api().exchangeRecord();
    for (const QString &table : kRecoveryTables) {
        if (co_await recoveryNeeded(table, userId))
            co_return true;
        // A server that answered none of these is not asked the rest; the run says why.
        if (m_ctx->failedAlikeSince(mark))
            break;
    }
    co_return false;
}

QCoro::Task<void> SyncService::Engine::checkIntegrityAndSync(qint64 userId)
{
    const ActiveGuard active(*m_ctx);
    const quint64 session = m_ctx->session;
    if (userId <= 0)
        co_return;
    if (!co_await m_ctx->isOnline())
        co_return;
    // C++ does not allow co_await inside a catch handler, so the handler only sets this flag and
    // the fallback run starts after the try block.
    bool failedStep = false;
    try {
        if (!co_await m_ctx->servesAccount(userId)) {
            // The run itself says why (guest mode) and sends nothing.
            co_await runSync(userId, {});
            co_return;
        }
        if (!m_ctx->current(session))
            co_return;
        prefs().setInt(kLastSyncUserId, userId);
        // Read before the run and recorded after it, so if the address is changed while the run is
        // under way, the new one is not marked as served.
        const QString current = api().getUrl();
        const std::optional<QString> last = prefs().getString(kLastSyncedUrl);
        bool forced = false;
        // Surrounding blanks do not count as a change. With no address recorded yet nothing is
        // forced here, but a completed run still records the current one.
        if (last && last->trimmed() != current.trimmed()) {
            diag(QStringLiteral("[Sync] Server URL changed from ") + *last + QStringLiteral(" to ") + current +
                 QStringLiteral(". Forcing full sync."));
            forced = true;
        }
        if (!forced)
            forced = co_await recoveryForced(userId);
        if (!m_ctx->current(session))
            co_return;
        const SyncResult result = co_await runSync(userId, {.force = false, .forceFullBackup = forced});
        // Only a run that really happened may record the address as served: a queued
        // or skipped request has not pushed anything to it.
        if (result.outcome == SyncOutcome::done && (forced || !last) && m_ctx->current(session))
            prefs().setString(kLastSyncedUrl, current);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] checkIntegrityAndSync error: ") + errorText(e));
        failedStep = true;
    }
    // The fallback is a plain incremental run: a check that could not be finished is no ground for
    // a full push. It is left out when the account has changed meanwhile.
    if (failedStep && m_ctx->current(session))
        co_await runSync(userId, {});
}

QCoro::Task<void> SyncService::checkIntegrityAndSync(qint64 userId)
{
    return held(m_engine, m_engine->checkIntegrityAndSync(userId));
}

QCoro::Task<SyncResult> SyncService::runSync(qint64 userId, SyncFlags flags)
{
    return held(m_engine, m_engine->runSync(userId, flags));
}

QCoro::Task<qint64> SyncService::_ensureUserOnServer(qint64 userId)
{
    return held(m_engine, m_engine->_ensureUserOnServer(userId));
}

// ---------------------------------------------------------------------------
// Runs

QCoro::Task<bool> SyncService::syncPendingChanges(qint64 userId, SyncFlags flags)
{
    // After this await only the local result is used, so the service itself may already be gone
    // when the task resumes.
    const SyncResult result = co_await runSync(userId, flags);
    co_return result.accepted();
}

QCoro::Task<SyncResult> SyncService::Engine::runSync(qint64 userId, SyncFlags flags)
{
    // The gates run from here to tryStartRun: user id, connection, guest mode, auto-backup
    // setting. They come before the run slot is asked for, so a refused call neither occupies it
    // nor queues a rerun.
    const ActiveGuard active(*m_ctx);
    const quint64 session = m_ctx->session;
    SyncResult result;
    result.userId = userId;
    if (userId <= 0) {
        result.reason = QStringLiteral("no user");
        co_return result;
    }
    try {
        prefs().setInt(kLastSyncUserId, userId);
        const bool online = co_await m_ctx->isOnline();
        // On the online path nothing is awaited between this check and tryStartRun, so the session
        // found current here still is when the slot is taken.
        if (!m_ctx->current(session)) {
            result.reason = kSignedOut;
            co_return result;
        }
        if (!online) {
            diag(QStringLiteral("[Sync] Device is offline. Changes kept locally."));
            // Has its own try because the count is only for the status text: if it fails, the
            // caller must still be told "offline" and not get a preferences error.
            try {
                const int pending = co_await db().countPendingSyncRows(userId);
                prefs().setString(kLastSyncError, QStringLiteral("Device offline — ") + num(pending) +
                                                      QStringLiteral(" change(s) waiting on this device."));
            } catch (const std::exception &e) {
                diag(QStringLiteral("[Sync] Offline status not recorded: ") + errorText(e));
            }
            result.reason = QStringLiteral("offline");
            co_return result;
        }
        if (m_ctx->isGuest()) {
            diag(QStringLiteral("[Sync] Guest mode active. Skipping cloud sync."));
            prefs().setString(kLastSyncError, QStringLiteral("Guest mode — sign in to back up."));
            result.reason = QStringLiteral("guest");
            co_return result;
        }
        // An unset preference counts as on. Set to false, it stops a plain call, while one with
        // force or forceFullBackup goes through. The stop is reported as skipped and leaves the
        // last error text as it was.
        if (!prefs().getBool(kAutoBackup).value_or(true) && !flags.force && !flags.forceFullBackup) {
            diag(QStringLiteral("[Sync] Auto-backup is disabled in settings."));
            result.outcome = SyncOutcome::skipped;
            result.reason = QStringLiteral("auto-backup off");
            co_return result;
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Preferences unavailable: ") + errorText(e));
        result.reason = errorText(e);
        result.preferencesFailed = isPreferenceError(e);
        co_return result;
    }
    // A refusal means another run holds the slot. From here on, each way out has to pass endRun,
    // or later calls would go on being queued.
    if (!m_triggers->tryStartRun(userId)) {
        result.outcome = SyncOutcome::queued;
        co_return result;
    }
    // Standard exceptions thrown in the body's try block come back as a failed result, so control
    // returns here and the slot is released.
    result = co_await runBody(userId, flags, session);
    // Takes the id from the result, which may differ from the argument: a run started for user 12
    // that the server knows as 57 ends as 57.
    m_triggers->endRun(result.userId, session);
    // Emitted after endRun, so a listener that starts a run at once finds the slot released.
    if (owner)
        Q_EMIT owner->runFinished();
    co_return result;
}

QCoro::Task<SyncResult> SyncService::Engine::runBody(qint64 userId, SyncFlags flags, quint64 session)
{
    SyncResult result;
    result.userId = userId;
    // Starts from the caller's wish and may be raised below, for a reassigned id or a lost
    // account, but is never lowered.
    bool full = flags.forceFullBackup;
    // The account signed out (or another signed in) while the run waited: nothing it
    // brings is kept, and nothing is said to have gone well.
    const auto accountGone = [&] {
        // Besides answering, this fills in the result, so a caller only has to return it. Ask it
        // after an await and before acting on what came back.
        if (m_ctx->current(session))
            return false;
        diag(QStringLiteral("[Sync] Run for userId=") + num(userId) + QStringLiteral(" stopped: ") + m_ctx->endedBy() +
             QStringLiteral("; its answers are not kept."));
        result.outcome = SyncOutcome::failed;
        result.reason = kSignedOut;
        return true;
    };
    try {
        diag(QStringLiteral("[Sync] ") + (full ? QStringLiteral("FULL") : QStringLiteral("Incremental")) +
             QStringLiteral(" sync running for userId=") + num(userId) + QStringLiteral("..."));

        // An id whose user row is gone (moved to the server's id, or signed out) must
        // not pull whatever account the server keeps under it.
        if (!(co_await db().getUserById(userId))) {
            diag(QStringLiteral("[Sync] No local user row for userId=") + num(userId) +
                 QStringLiteral("; run stopped."));
            result.reason = QStringLiteral("no local user");
            co_return result;
        }

        // A server that answers nothing (every request redirected, refused, cut) is
        // not asked table after table: the run stops after the first it could not reach.
        auto mark = api().exchangeRecord();
        const auto unreachable = [&](const QString &table) {
            // Looks at the requests since the mark and then moves the mark, so each call judges
            // just the step before it. The call after the first push phase covers categories and
            // parties together, although the message names only categories.
            const std::optional<QString> failure = m_ctx->failedAlikeSince(mark);
            mark = api().exchangeRecord();
            if (!failure)
                return false;
            diag(QStringLiteral("[Sync] Every request for ") + table + QStringLiteral(" failed the same way (") +
                 *failure + QStringLiteral("); the run stops until the next one."));
            result.outcome = SyncOutcome::failed;
            result.reason = QStringLiteral("the server answered no request for ") + table;
            prefs().setString(kLastSyncError, QStringLiteral("Sync error: ") + result.reason.left(180));
            return true;
        };

        // Cleared before the call below, which can only set it: what an earlier run saw proves
        // nothing about this one.
        m_runSawAccount = false;
        const qint64 runUser = co_await _ensureUserOnServer(userId);
        // The account is checked first on purpose. If it is gone, the second test is not evaluated
        // and writes no error text into the status that now belongs to another account.
        if (accountGone() || unreachable(kUsers))
            co_return result;
        // The server still files this device's rows under the old id: every row goes up
        // again under the new one before anything is pulled, and nothing is reconciled
        // against a server copy that cannot be complete yet.
        const bool reassigned = runUser != userId;
        // For example, local user 12 known to the server as 57: from here on pushes, pulls and
        // status use 57, while userId still holds 12.
        if (reassigned) {
            result.userId = runUser;
            prefs().setInt(kLastSyncUserId, runUser);
            full = true;
        }
        // A user row this device sent itself (the server had lost the account) tells
        // nothing of the account's other rows: only a user row the server held before
        // this run pushed anything may let reconcile delete. Until a full push has put
        // every row back, rows missing on the server are lost there, not deleted.
        const bool accountLost = m_ctx->accountLost.contains(userId) || m_ctx->accountLost.contains(runUser);
        // All three must hold. If the user row was only created by this run, the flag stays false
        // and rows missing on the server are kept here.
        const bool mayReconcile = m_runSawAccount && !accountLost && !reassigned;
        // Every run puts the lost rows back at once, a restore's flush too: the copy it
        // then reads is whole.
        if (accountLost)
            full = true;
        // Set anew on every run, so a value left by a run that stopped early does not carry over
        // into this one.
        m_push->setPushEverything(reassigned || (accountLost && full));
        // The count read after the push must speak of this run's rows only.
        m_push->resetLeftRows();

        QStringList pushFailed;
        // A coroutine lambda reaches its captures through the lambda object, so this must stay a
        // named local that outlives the tasks it returns. The parameters are taken by value for
        // the same reason: they are still needed after a suspension.
        const auto pushPair = [&](QString a, QString b, ServerIdMaps mapsA) -> QCoro::Task<void> {
            try {
                // QCoro tasks start when called, so both tables are under way before the first is
                // awaited. Only the first gets the id maps: in the second phase that is
                // transactions, whose category and party keys need translating.
                auto first = m_push->syncTable(a, runUser, full, mapsA);
                auto second = m_push->syncTable(b, runUser, full, {});
                if (!co_await std::move(first))
                    pushFailed.append(a);
                if (!co_await std::move(second))
                    pushFailed.append(b);
            } catch (const std::exception &e) {
                // A throw does not tell which of the two tables failed, so both are listed.
                // Listing one too many is the cautious side: it merely keeps reconcile from
                // deleting and the run from counting as done.
                diag(QStringLiteral("[Sync] Failed to push ") + a + QLatin1Char('/') + b + QStringLiteral(": ") +
                     errorText(e));
                pushFailed.append({a, b});
            }
        };
        // Categories and parties go first because transactions point at them. Once local category
        // 3 is stored on the server, say as 41, the maps fetched next can turn a transaction's key
        // 3 into 41.
        auto firstPhase = pushPair(kCategories, kParties, ServerIdMaps{});
        co_await std::move(firstPhase);
        if (accountGone() || unreachable(kCategories))
            co_return result;
        const ServerIdMaps maps = co_await m_pull->fetchServerIdMaps(runUser);
        if (unreachable(kCategories))
            co_return result;
        auto secondPhase = pushPair(kTransactions, kNotes, maps);
        co_await std::move(secondPhase);
        const bool pushOk = pushFailed.isEmpty();
        if (accountGone() || unreachable(kTransactions))
            co_return result;
        // A failed table or a row left behind skips this step, since the server copy is then not
        // whole yet.
        if (accountLost && full && pushOk && !m_push->leftRows())
            co_await m_profile->putLostAccountBack(userId, runUser);

        // Switched off before the pull so that the push of default categories further down is an
        // ordinary one.
        m_push->setPushEverything(false);
        // Passed by reference to each pull and kept across the loop, so what one table's pull puts
        // in them is there for the tables after it.
        QHash<qint64, qint64> partyMap;
        QHash<qint64, qint64> catMap;
        int merged = 0;
        bool madeDefaults = false;
        QStringList pullFailed;
        // Paired with endRunPull, which is called both at the early return inside the loop and
        // after the loop.
        m_pull->beginRunPull(session);
        for (const QString &table : kLedgerTables) {
            bool pulled = false;
            // Moved forward for each table, so requests made for the one before, its reconcile
            // included, do not count in judging this one.
            mark = api().exchangeRecord();
            try {
                merged += co_await m_pull->pullTable(table, runUser, partyMap, catMap);
                pulled = true;
            } catch (const std::exception &e) {
                if (m_ctx->current(session))
                    diag(QStringLiteral("[Sync] Failed to pull table ") + table + QStringLiteral(": ") + errorText(e));
                pullFailed.append(table);
            }
            // Reachability is asked only when the pull threw. A single failed table lets the loop
            // go on with the next, and a server that failed every request ends the run.
            if (accountGone() || (!pulled && unreachable(table))) {
                m_pull->endRunPull();
                co_return result;
            }
            // The server has been asked: an account with no categories gets the defaults.
            if (pulled && table == kCategories) {
                // Waits for a pull that succeeded: after a failed one the account may well have
                // categories on the server, and defaults made now would land beside them.
                auto release = db().releaseDefaultCategories(runUser);
                madeDefaults = co_await std::move(release);
            }
            // Deleting local rows because the server lacks them makes sense only when this run's
            // pushes and this table's pull succeeded and the account was seen beforehand.
            if (!pushOk || !pulled || !mayReconcile)
                continue;
            try {
                // A row still waiting to be sent is missing on the server simply because it never
                // got there, so a table with any such row is left alone.
                if ((co_await db().getPendingSyncRows(table, runUser)).isEmpty())
                    co_await m_pull->reconcileDeletes(table, runUser);
            } catch (const std::exception &e) {
                // Only logged: unlike a failed push or pull, this does not keep the run from
                // ending as done.
                diag(QStringLiteral("[Sync] Reconcile skipped for ") + table + QStringLiteral(": ") + errorText(e));
            }
        }

        m_pull->endRunPull();

        if (madeDefaults) {
            diag(QStringLiteral("[Sync] No categories on the server for userId=") + num(runUser) +
                 QStringLiteral("; the default categories are made."));
            // They go up in this run, so it can end with nothing pending.
            auto pushDefaults = m_push->syncTable(kCategories, runUser, false, {});
            if (!co_await std::move(pushDefaults))
                pushFailed.append(kCategories);
        }

        const bool profilePulled = co_await m_profile->pullProfile(runUser);
        if (accountGone())
            co_return result;
        // Comes before the failure check below, so rows merged by a partly failed run still reach
        // the screens.
        if (merged > 0 || profilePulled || madeDefaults) {
            diag(QStringLiteral("[Sync] Pull merged ") + num(merged) + QStringLiteral(" row(s)") +
                 (profilePulled ? QStringLiteral(" + profile") : QString()) + QStringLiteral("; refreshing UI."));
            m_ctx->callDataChanged();
        }

        const PendingNow after = co_await m_ctx->pendingNow(runUser);
        if (accountGone())
            co_return result;
        const int pending = after.rows;
        result.pendingAfter = pending;
        // The pending count is already in the result at this point, so a caller can read it for an
        // incomplete run too.
        if (!pushFailed.isEmpty() || !pullFailed.isEmpty()) {
            // Not a completed sync: no time is recorded and no one is told it went well.
            QStringList what;
            if (!pushFailed.isEmpty())
                what.append(QStringLiteral("push failed for ") + pushFailed.join(QStringLiteral(", ")));
            if (!pullFailed.isEmpty())
                what.append(QStringLiteral("pull failed for ") + pullFailed.join(QStringLiteral(", ")));
            result.reason = what.join(QStringLiteral("; "));
            diag(QStringLiteral("[Sync] Sync not completed for userId=") + num(runUser) + QStringLiteral(": ") +
                 result.reason + QStringLiteral("."));
            prefs().setString(kLastSyncError, QStringLiteral("Sync error: ") + result.reason.left(180));
            co_return result;
        }
        const QString now = localIsoNow();
        // Written even if rows remain, whereas the backup time below also needs a pending count of
        // zero and clear() to agree. The sync time can therefore be later than the backup time.
        prefs().setString(kLastSyncTime, now);
        if (pending > 0) {
            prefs().setString(kLastSyncError,
                              num(pending) + QStringLiteral(" change(s) still on this device. Retry backup."));
            diag(QStringLiteral("[Sync] Completed with ") + num(pending) +
                 QStringLiteral(" rows still pending for userId=") + num(runUser) + QStringLiteral("."));
        } else {
            if (after.clear())
                prefs().setString(kLastBackupTime, now);
            prefs().setString(kLastSyncError, QString());
            diag(QStringLiteral("[Sync] Sync completed successfully for userId=") + num(runUser) + QStringLiteral("."));
        }
        // Reached with rows still pending as well: done together with a pendingAfter of 2 is a
        // possible result, so check both to know whether everything went up.
        result.outcome = SyncOutcome::done;
    } catch (const std::exception &e) {
        // Asked first, so an error that surfaces after a sign-out is not written into the next
        // account's status.
        if (accountGone())
            co_return result;
        const QString error = errorText(e);
        diag(QStringLiteral("[Sync] Exception during sync: ") + error + QLatin1Char('\n') + kRunTrace);
        // If preferences were what failed, this write is likely to fail too, and its error must
        // not escape the handler. The inner e hides the outer one only inside its own block, so
        // the lines after it still describe the original error.
        try {
            prefs().setString(kLastSyncError, QStringLiteral("Sync error: ") + error.left(180));
        } catch (const PreferenceError &e) {
            diag(QStringLiteral("[Sync] Sync error not recorded: ") + errorText(e));
        }
        result.outcome = SyncOutcome::failed;
        result.reason = error;
        result.preferencesFailed = isPreferenceError(e);
    }
    co_return result;
}

QCoro::Task<qint64> SyncService::Engine::_ensureUserOnServer(qint64 userId)
{
    const SyncProfile::Ensured ensured = co_await m_profile->ensureUserOnServer(userId);
    // Only ever sets the flag; runBody clears it at the start of each run.
    if (ensured.sawAccount)
        m_runSawAccount = true;
    // Emitted before the id is returned, so listeners learn of the new id before the run goes on
    // to push under it.
    if (ensured.userId != userId && owner)
        Q_EMIT owner->userIdReassigned(userId, ensured.userId);
    co_return ensured.userId;
}

// ---------------------------------------------------------------------------
// Steps of a run on their own

QCoro::Task<bool> SyncService::_syncTable(QString table, qint64 userId, bool full, QHash<qint64, qint64> catServerIds,
                                          QHash<qint64, qint64> partyServerIds)
{
    ServerIdMaps maps;
    maps.cats = std::move(catServerIds);
    maps.parties = std::move(partyServerIds);
    co_return co_await held(m_engine, m_engine->m_push->syncTable(std::move(table), userId, full, std::move(maps)));
}

QCoro::Task<ServerIdMaps> SyncService::_fetchServerIdMaps(qint64 userId)
{
    return held(m_engine, m_engine->m_pull->fetchServerIdMaps(userId));
}

QCoro::Task<int> SyncService::_pullTable(QString table, qint64 userId, QHash<qint64, qint64> &partyMap,
                                         QHash<qint64, qint64> &catMap)
{
    // The two maps are passed on by reference, so the caller must keep them alive until the task
    // has ended.
    return held(m_engine, m_engine->m_pull->pullTable(std::move(table), userId, partyMap, catMap));
}

QCoro::Task<void> SyncService::_reconcileDeletes(QString table, qint64 userId)
{
    return held(m_engine, m_engine->m_pull->reconcileDeletes(std::move(table), userId));
}

QCoro::Task<bool> SyncService::_deleteServerRowByUuid(QString table, QString uuid)
{
    return held(m_engine, m_engine->m_deletes->deleteServerRowByUuid(std::move(table), std::move(uuid)));
}

RowMap SyncService::_modelToMap(const QString &table, const RowMap &localRow, const QHash<qint64, qint64> &catMap,
                                const QHash<qint64, qint64> &partyMap)
{
    return SyncPush::modelToMap(table, localRow, catMap, partyMap);
}

RowMap SyncService::_remapTransactionFks(RowMap serverRow, const RowMap &localRow, const QHash<qint64, qint64> &catMap,
                                         const QHash<qint64, qint64> &partyMap)
{
    return SyncPush::remapTransactionFks(std::move(serverRow), localRow, catMap, partyMap);
}

std::optional<qint64> SyncService::_parseRowId(const RowValue &value)
{
    return parseRowId(value);
}

// ---------------------------------------------------------------------------
// Profile

QCoro::Task<qint64> SyncService::pendingProfileUserId()
{
    return held(m_engine, m_engine->m_profile->pendingProfileUserId());
}

QCoro::Task<void> SyncService::queueProfileSync(qint64 userId)
{
    return held(m_engine, m_engine->m_profile->queueProfileSync(userId));
}

QCoro::Task<bool> SyncService::syncProfileNow(qint64 userId)
{
    return held(m_engine, m_engine->m_profile->syncProfileNow(userId));
}

QCoro::Task<bool> SyncService::pullProfile(qint64 userId)
{
    return held(m_engine, m_engine->m_profile->pullProfile(userId));
}

// ---------------------------------------------------------------------------
// Immediate push and delete

QCoro::Task<void> SyncService::immediateUpsert(RowMap row, qint64 id, QString table, qint64 userId)
{
    // Row and table are taken by value and moved into the task, which may resume long after the
    // caller's own copies are gone.
    return held(m_engine, m_engine->m_immediate->immediateUpsert(std::move(row), id, std::move(table), userId));
}

QCoro::Task<void> SyncService::immediateDelete(qint64 id, QString table, qint64 userId)
{
    return held(m_engine, m_engine->m_immediate->immediateDelete(id, std::move(table), userId));
}

QCoro::Task<void> SyncService::immediateDeleteRow(qint64 id, QString uuid, QString table, qint64 userId)
{
    return held(m_engine, m_engine->m_immediate->immediateDeleteRow(id, std::move(uuid), std::move(table), userId));
}

// ---------------------------------------------------------------------------
// Backup and restore

QCoro::Task<bool> SyncService::backupToCloud(qint64 userId)
{
    const SyncResult result = co_await held(m_engine, m_engine->m_backup->backupToCloudResult(userId));
    // Stricter than syncPendingChanges: queued and skipped count as false here, because neither
    // has backed anything up.
    co_return result.outcome == SyncOutcome::done;
}

QCoro::Task<SyncResult> SyncService::backupToCloudResult(qint64 userId)
{
    return held(m_engine, m_engine->m_backup->backupToCloudResult(userId));
}

QCoro::Task<bool> SyncService::restoreFromCloud(qint64 userId, std::optional<QString> email)
{
    const RestoreResult result = co_await held(m_engine, m_engine->m_backup->restoreFromCloudResult(userId, std::move(email)));
    // Every outcome other than restored becomes false; the caller that needs to tell them apart
    // uses the result form.
    co_return result.outcome == RestoreOutcome::restored;
}

QCoro::Task<RestoreResult> SyncService::restoreFromCloudResult(qint64 userId, std::optional<QString> email)
{
    return held(m_engine, m_engine->m_backup->restoreFromCloudResult(userId, std::move(email)));
}

} // namespace vk
