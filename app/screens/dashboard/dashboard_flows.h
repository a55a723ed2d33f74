#pragma once

#include "app/models/user_model.h"
#include "app/screens/dashboard/dashboard_services.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimer>

namespace vk {

class CurrencyProvider;
class LedgerProvider;
class NotesProvider;

// The dashboard's background work with no widget of its own: the reloads, the debounced
// server backup, the backend-link check, the account and update gates, launch notices and
// the hand-started sync. What the user should see it tells by signals; a run that ends
// after this object is gone touches nothing and tells nothing.
class DashboardFlows : public QObject {
    Q_OBJECT

public:
    // services outlives this object (the screen holds both). updateGate runs the update
    // check over the screen; an empty one skips it.
    DashboardFlows(const DashboardServices &services, CurrencyProvider &currencies, LedgerProvider &ledger,
                   NotesProvider &notes, std::function<QCoro::Task<void>()> updateGate, QObject *parent = nullptr);
    ~DashboardFlows() override;

    bool isSyncing() const { return m_isSyncing; }
    bool isBackupRunning() const { return m_backupRunning; }
    bool isGateRunning() const { return m_gateRunning; }
    bool openingDone() const { return m_openingDone; }
    // The dashboard is on its way out: no gate or sign-in change leads anywhere again.
    bool isLeaving() const { return m_leaving; }
    // True when this call made it leave.
    bool markLeaving() { return !std::exchange(m_leaving, true); }
    const QSet<int> &pendingReminderIds() const { return m_pendingReminderIds; }

    QCoro::Task<void> openingSequence();
    QCoro::Task<void> refreshData();
    QCoro::Task<void> kickServerBackup();
    QCoro::Task<void> refreshRemoteLink();
    QCoro::Task<void> enforceAppGate();
    QCoro::Task<void> triggerManualSync();
    QCoro::Task<void> checkLaunchNotices();
    QCoro::Task<void> rereadReminders();
    // The window became active again.
    void resumed();
    // The ledger or the notes changed: a real change starts the backup's wait again.
    void noteHolderChange();

    // Test hook: forgets the process-wide time of the last backend-link check.
    static void resetRemoteLinkThrottle();

Q_SIGNALS:
    void backupAnswered(const QJsonObject &reply);
    void backupFailed();
    // The account check signed the user out: only the sign-in screen may stay.
    void accountClosed();
    void manualSyncRefusedOffline();
    void manualSyncFinished(const SyncResult &result, int pending);
    void noticeDue(const QString &text);
    void imageNoticeDue(const QString &image, const QString &clickValue, const QString &actionType);
    void remindersChanged();

private:
    int currentMutationCount() const;
    qint64 ownerId() const;

    const DashboardServices &m_services;
    CurrencyProvider &m_currencies;
    LedgerProvider &m_ledger;
    NotesProvider &m_notes;
    std::function<QCoro::Task<void>()> m_updateGate;

    QTimer m_backupDebounce;
    bool m_isSyncing = false;
    bool m_gateRunning = false;
    bool m_backupRunning = false;
    bool m_backupAgain = false;
    bool m_imagePopupShown = false;
    bool m_openingDone = false;
    bool m_leaving = false;
    int m_lastMutationCount = 0;
    QSet<int> m_pendingReminderIds;
};

// The role's test the dashboard uses for its administrator parts.
bool dashboardRoleIsAdmin(const std::optional<UserModel> &user);

} // namespace vk
