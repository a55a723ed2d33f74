#pragma once

#include "app/models/currency_model.h"
#include "app/models/party_model.h"
#include "app/screens/parties/party_filter_sort.h"
#include "app/screens/parties/party_rows.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vk {

class AppScope;
class CurrencyProvider;
class DashboardScreen;
class DisplayFlags;
class LedgerProvider;

// The dashboard's first tab: title bar, financial overview, search with the filter
// button, the active-filter chip and the party cards.
class HomeTab : public QWidget {
    Q_OBJECT

public:
    // displayFlags: none shows the secondary sums (the flag's default).
    HomeTab(DashboardScreen &dashboard, AppScope &scope, DisplayFlags *displayFlags, QWidget *titleBar,
            QWidget *parent = nullptr);

    // Recomputes the list and the overview from the holders and the dashboard's filter.
    void refresh();

    PartyListModel *model() const { return m_model; }
    QListView *listView() const { return m_list; }
    QLineEdit *searchField() const { return m_search; }
    // The party menu of a row, as its entries' values ("edit", "remind", ...).
    void runMenuAction(int row, const QString &action);
    void openParty(int row);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void rebuildOverview(const QList<PartyModel> &listed);
    void showMenu(int row, const QPoint &globalPos);
    QCoro::Task<void> toggleArchive(PartyModel party);
    QCoro::Task<void> confirmDelete(PartyModel party);

    DashboardScreen &m_dashboard;
    AppScope &m_scope;
    CurrencyProvider &m_currencies;
    LedgerProvider &m_ledger;
    DisplayFlags *m_displayFlags = nullptr;

    QWidget *m_overview = nullptr;
    QLabel *m_overviewTitle = nullptr;
    QPushButton *m_viewAll = nullptr;
    QVBoxLayout *m_overviewRows = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QToolButton *m_filterButton = nullptr;
    QWidget *m_chip = nullptr;
    QLabel *m_chipText = nullptr;
    QToolButton *m_chipClose = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QListView *m_list = nullptr;
    PartyListModel *m_model = nullptr;
    PartyActivity m_activity;
    PartyRowDelegate *m_delegate = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_loading = nullptr;
    QLabel *m_loadingText = nullptr;
    QLabel *m_emptyText = nullptr;
    QPushButton *m_emptyAdd = nullptr;
};

// The financial overview's mini card texts, for tests and the gallery.
QString overviewAmountText(const CurrencyModel &currency, double total);

} // namespace vk
