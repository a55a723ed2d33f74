#pragma once

#include "app/models/party_model.h"
#include "app/screens/dashboard/dashboard_flows.h"
#include "app/screens/dashboard/dashboard_services.h"
#include "app/screens/parties/party_filter_sort.h"
#include "app/widgets/navigator.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vk {

class ElidedLabel;
class TabButton;

class AppScope;
class CurrencyProvider;
class HomeTab;
class QuickActionMenu;
class LedgerProvider;
class NotesProvider;

// The shell a signed-in user or a guest works in: four tabs, the bottom bar with the
// quick-action menu and the home tab's title bar. The background work of its life
// (DashboardFlows) tells it what to show. It stays at the bottom of the stack until the
// user signs out or the account is closed.
class DashboardScreen : public QWidget, public BackHandler {
    Q_OBJECT

public:
    // Services left empty take the process's (DashboardServices::fromProcess).
    explicit DashboardScreen(AppScope &scope, DashboardServices services = {}, QWidget *parent = nullptr);
    ~DashboardScreen() override;

    QCoro::Task<bool> handleBack() override;

    int currentTab() const { return m_currentTab; }
    void setCurrentTab(int tab);
    bool isFabOpen() const { return m_fabOpen; }
    void toggleFab();
    void closeFab();
    bool isSyncing() const { return m_flows->isSyncing(); }
    bool isBackupRunning() const { return m_flows->isBackupRunning(); }
    bool isGateRunning() const { return m_flows->isGateRunning(); }
    bool openingDone() const { return m_flows->openingDone(); }
    HomeTab *homeTab() const { return m_home; }
    const PartyListFilter &homeFilter() const { return m_filter; }
    void setHomeFilter(const PartyListFilter &filter);
    const QSet<int> &pendingReminderIds() const { return m_flows->pendingReminderIds(); }

    // The operations of its life, public so the home tab and tests reach them.
    QCoro::Task<void> refreshData() { return m_flows->refreshData(); }
    QCoro::Task<void> kickServerBackup() { return m_flows->kickServerBackup(); }
    QCoro::Task<void> refreshRemoteLink() { return m_flows->refreshRemoteLink(); }
    QCoro::Task<void> enforceAppGate() { return m_flows->enforceAppGate(); }
    QCoro::Task<void> triggerManualSync() { return m_flows->triggerManualSync(); }
    QCoro::Task<void> checkLaunchNotices() { return m_flows->checkLaunchNotices(); }
    // The desktop's resume: the window became active again.
    void onResumed();

    void openPage(DashboardPage page);
    void openAdmin();
    void openPartyDetail(const PartyModel &party);
    QWidget *openPartyPage(DashboardPartyPage page, const PartyModel &party);
    void showAddEditPartyDialog(std::optional<PartyModel> party = std::nullopt);
    void showFilterDialog();

    // Test hook: forgets the process-wide time of the last backend-link check.
    static void resetRemoteLinkThrottle() { DashboardFlows::resetRemoteLinkThrottle(); }

Q_SIGNALS:
    void tabChanged(int tab);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> scheduleReminder(PartyModel party);
    void connectFlows();
    void onLedgerChanged();
    void followAuth();
    void runQuickAction(const QString &key);
    void rebuildTitleBar();
    void retranslate();
    QWidget *buildTitleBar();
    QWidget *buildBottomBar();
    void showTab();
    bool userIsAdmin() const;

    AppScope &m_scope;
    DashboardServices m_services;
    CurrencyProvider &m_currencies;
    LedgerProvider &m_ledger;
    NotesProvider &m_notes;

    int m_currentTab = 0;
    bool m_fabOpen = false;
    std::optional<qint64> m_lastBackPress;
    PartyListFilter m_filter;
    bool m_openingStarted = false;
    bool m_wasActive = true;
    QPointer<QWidget> m_watchedWindow;

    QStackedWidget *m_body = nullptr;
    HomeTab *m_home = nullptr;
    QPointer<QWidget> m_otherTab;
    QWidget *m_titleBar = nullptr;
    QLabel *m_greeting = nullptr;
    ElidedLabel *m_userName = nullptr;
    QToolButton *m_adminButton = nullptr;
    QToolButton *m_syncButton = nullptr;
    QWidget *m_bottomBar = nullptr;
    QList<TabButton *> m_navButtons;
    QToolButton *m_fabButton = nullptr;
    QuickActionMenu *m_fabLayer = nullptr;
    // Gone before the child widgets, which ~QWidget deletes.
    std::unique_ptr<DashboardFlows> m_flows;
};

} // namespace vk
