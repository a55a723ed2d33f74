/*
 * Starts checks after a debounced change, on a periodic tick and when the network returns, and
 * keeps runs from overlapping. All three triggers end in check(), which awaits the integrityCheck
 * callback. A successful tryStartRun must be paired with endRun: until then m_syncRunning stays
 * set, ticks are dropped and waiters stay suspended. endRun frees the waiters and sends a
 * remembered rerun back through the debounce timer.
 */
#include "app/services/sync/sync_triggers.h"

#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "platform/connectivity_monitor.h"
#include "platform/services.h"

#include <QCoroSignal>

#include <memory>
#include <utility>

namespace vk {

using namespace syncutil;

SyncTriggers::SyncTriggers(SyncContext &ctx, SyncTimings timings, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_timings(timings)
{
    m_debounceTimer.setSingleShot(true);
    connect(&m_debounceTimer, &QTimer::timeout, this,
            [this] { detach(check(m_debounceUserId), QStringLiteral("Sync")); });
    connect(&m_periodicTimer, &QTimer::timeout, this, [this] { detach(periodicTick(), QStringLiteral("Sync")); });
    // Without a monitor there is no reconnect trigger; the two timers still work.
    if (const auto &connectivity = m_ctx.connectivity()) {
        connect(connectivity.get(), &ConnectivityMonitor::connectivityChanged, this,
                [this](const QList<ConnectionKind> &kinds) {
                    if (!vk::isOffline(kinds))
                        detach(onConnectivityRestored(), QStringLiteral("Sync"));
                });
    }
}

QCoro::Task<void> SyncTriggers::check(qint64 userId)
{
    const auto hold = m_ctx.keep();
    if (integrityCheck)
        co_await integrityCheck(userId);
}

void SyncTriggers::scheduleAutoBackup(qint64 userId)
{
    // Each call restarts the timer and the last user id wins: with the default 1500 ms, changes at
    // 0 and 1000 ms give one check at 2500 ms.
    m_debounceUserId = userId;
    m_debounceTimer.start(m_timings.debounce);
}

void SyncTriggers::startPeriodicSync()
{
    m_periodicTimer.start(m_timings.period);
}

QCoro::Task<void> SyncTriggers::periodicTick()
{
    const ActiveGuard active(m_ctx);
    // A tick during a run is dropped, not queued; the next one comes a period later.
    if (m_syncRunning)
        co_return;
    try {
        if (m_ctx.isGuest())
            co_return;
        const qint64 userId = m_ctx.prefs().getInt(kLastSyncUserId).value_or(0);
        if (userId < 1)
            co_return;
        co_await check(userId);
    } catch (const std::exception &e) {
        // The coroutine is detached, so no caller could handle the exception; it ends here as a
        // log line.
        diag(QStringLiteral("[Sync] Periodic sync skipped: ") + errorText(e));
    }
}

QCoro::Task<void> SyncTriggers::onConnectivityRestored()
{
    const ActiveGuard active(m_ctx);
    try {
        const qint64 userId = m_ctx.prefs().getInt(kLastSyncUserId).value_or(0);
        if (userId < 1)
            co_return;
        diag(QStringLiteral("[Sync] Internet restored. Triggering integrity check for userId=") + num(userId) +
             QStringLiteral("."));
        co_await check(userId);
        if (afterReconnect)
            co_await afterReconnect();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Background reconnect sync failed: ") + errorText(e));
    }
}

bool SyncTriggers::tryStartRun(qint64 userId)
{
    if (m_syncRunning) {
        diag(QStringLiteral("[Sync] Sync already in progress, queuing next run."));
        // Three requests during one run leave a single rerun, holding the last one's user id and
        // session.
        m_rerunQueued = true;
        m_rerunUserId = userId;
        m_rerunSession = m_ctx.session;
        return false;
    }
    m_syncRunning = true;
    return true;
}

void SyncTriggers::endRun(qint64 userId, quint64 session)
{
    m_syncRunning = false;
    // The list is emptied before any gate opens, so a waiter that finds a new run going registers
    // for that run's end.
    const QList<QPointer<WaitGate>> idle = std::exchange(m_idleGates, {});
    for (const QPointer<WaitGate> &gate : idle)
        openLater(gate);
    if (m_rerunQueued) {
        m_rerunQueued = false;
        scheduleAutoBackup(m_rerunSession == session ? userId : m_rerunUserId);
    }
}

void SyncTriggers::accountChanged()
{
    m_debounceTimer.stop();
    m_rerunQueued = false;
}

QCoro::Task<void> SyncTriggers::waitForIdle()
{
    // A gate of its own: several coroutines awaiting one signal of the engine is what
    // QCoro cannot take apart safely.
    while (m_syncRunning) {
        // The coroutine owns its gate and the list holds only a QPointer, which turns null if the
        // gate is destroyed first.
        auto gate = std::make_unique<WaitGate>();
        m_idleGates.append(gate.get());
        co_await qCoro(gate.get(), &WaitGate::opened);
    }
}

QCoro::Task<SyncResult> SyncTriggers::runAfterIdle(qint64 userId, SyncFlags flags)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        co_await waitForIdle();
        SyncResult result;
        if (run)
            result = co_await run(userId, flags);
        // Another waiter may have started a run first, which makes this request come back queued;
        // it then waits again, five attempts at most.
        if (result.outcome != SyncOutcome::queued)
            co_return result;
    }
    SyncResult busy;
    busy.userId = userId;
    busy.reason = QStringLiteral("another run kept the engine busy");
    co_return busy;
}

} // namespace vk

