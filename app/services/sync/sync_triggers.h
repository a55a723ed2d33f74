#pragma once

#include "app/services/sync/sync_context.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace vk {

// When runs happen: the debounce after a change, the periodic tick, the return of the
// network, and the single flight (one run at a time, one remembered rerun, waiters for
// the end of the running one).
class SyncTriggers : public QObject {
    Q_OBJECT
public:
    SyncTriggers(SyncContext &ctx, SyncTimings timings, QObject *parent = nullptr);

    // What a trigger starts; each may be left empty.
    std::function<QCoro::Task<void>(qint64 userId)> integrityCheck;
    std::function<QCoro::Task<void>()> afterReconnect;
    std::function<QCoro::Task<SyncResult>(qint64 userId, SyncFlags flags)> run;

    void scheduleAutoBackup(qint64 userId);
    void startPeriodicSync();
    void stopPeriodicSync() { m_periodicTimer.stop(); }

    // Single flight. False (and a rerun remembered for userId) while a run goes; no
    // wait between the test and the set, so two requests never both start a run.
    bool tryStartRun(qint64 userId);
    // The run of that session ended: its waiters go on, and a remembered rerun is
    // scheduled for userId (for the requester's id when it asked in a later session).
    void endRun(qint64 userId, quint64 session);
    // The account changed: its debounced run and remembered rerun are dropped.
    void accountChanged();
    QCoro::Task<void> waitForIdle();
    // A run once the running one ended (a request made meanwhile would only be folded
    // into its rerun).
    QCoro::Task<SyncResult> runAfterIdle(qint64 userId, SyncFlags flags);

    bool isRunning() const { return m_syncRunning; }
    bool isRerunQueued() const { return m_rerunQueued; }
    bool debouncePending() const { return m_debounceTimer.isActive(); }
    const SyncTimings &timings() const { return m_timings; }

private:
    QCoro::Task<void> periodicTick();
    QCoro::Task<void> onConnectivityRestored();
    QCoro::Task<void> check(qint64 userId);

    SyncContext &m_ctx;
    SyncTimings m_timings;
    QTimer m_debounceTimer;
    QTimer m_periodicTimer;
    qint64 m_debounceUserId = 0;
    bool m_syncRunning = false;
    bool m_rerunQueued = false;
    qint64 m_rerunUserId = 0;
    quint64 m_rerunSession = 0;
    QList<QPointer<WaitGate>> m_idleGates; // waiting for the running run to end
};

} // namespace vk
