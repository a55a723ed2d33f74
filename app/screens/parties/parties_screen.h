#pragma once

#include "app/models/party_model.h"
#include "app/screens/dashboard/dashboard_services.h"
#include "app/screens/parties/party_filter_sort.h"
#include "app/screens/parties/party_rows.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace vk {

class AppScope;
class CurrencyProvider;
class LedgerProvider;
class PartyListModel;
class PartyRowDelegate;

// What the party list reaches beyond the holders; the dashboard fills it.
struct PartiesScreenOptions {
    std::function<void()> onBack;
    // Pushes a page about one party (detail, reminder, scheduler); none when nothing opened.
    std::function<QWidget *(DashboardPartyPage page, const PartyModel &party)> openPartyPage;
    std::function<QCoro::Task<QSet<int>>()> pendingReminderIds;
};

// The full party list: three tabs (active, archived, all) over one search, currency
// filter and order, a menu per row and a button to add a party.
class PartiesScreen : public QWidget {
    Q_OBJECT

public:
    enum Tab { activeTab, archiveTab, allTab };

    PartiesScreen(AppScope &scope, PartiesScreenOptions options, QWidget *parent = nullptr);

    const PartyListFilter &filter() const { return m_filter; }
    void setFilter(const PartyListFilter &filter);
    int currentTab() const;
    void setCurrentTab(int tab);
    PartyListModel *model(int tab) const { return m_models[std::size_t(tab)]; }
    QLineEdit *searchField() const { return m_search; }
    bool showsEmptyState(int tab) const;
    const QSet<int> &pendingReminderIds() const { return m_pendingReminderIds; }

    void showFilterDialog();
    void showAddEditPartyDialog(std::optional<PartyModel> party = std::nullopt);
    // A row's menu entry by its value ("edit", "remind", "schedule", "archive", "delete").
    void runMenuAction(int tab, int row, const QString &action);
    void openParty(int tab, int row);
    QCoro::Task<void> loadReminderIds();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    void refresh();
    void placeAddButton();
    void showMenu(int tab, int row, const QPoint &globalPos);
    void rereadRemindersAfter(QWidget *page);
    QCoro::Task<void> toggleArchive(PartyModel party);
    QCoro::Task<void> confirmDelete(PartyModel party);

    AppScope &m_scope;
    CurrencyProvider &m_currencies;
    LedgerProvider &m_ledger;
    PartiesScreenOptions m_options;
    PartyListFilter m_filter;
    PartyActivity m_activity;
    QSet<int> m_pendingReminderIds;

    QToolButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_countPill = nullptr;
    QTabBar *m_tabs = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QToolButton *m_filterButton = nullptr;
    QWidget *m_chip = nullptr;
    QLabel *m_chipText = nullptr;
    QToolButton *m_chipClose = nullptr;
    QStackedWidget *m_pages = nullptr;
    std::array<PartyListModel *, 3> m_models{};
    std::array<QListView *, 3> m_lists{};
    std::array<QStackedWidget *, 3> m_listStacks{};
    std::array<QLabel *, 3> m_emptyTitles{};
    std::array<QLabel *, 3> m_emptyHints{};
    PartyRowDelegate *m_delegate = nullptr;
    QToolButton *m_add = nullptr;
};

} // namespace vk
