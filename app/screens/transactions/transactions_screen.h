#pragma once

#include "app/models/currency_model.h"
#include "app/models/transaction_model.h"
#include "app/screens/transactions/ledger_screen_deps.h"
#include "app/screens/transactions/transaction_filter.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace vk {

class AppTitleBar;
class ElidedLabel;
class TransactionFilterDialog;
class TransactionListModel;
class TransactionListView;

struct TransactionsScreenOptions {
    // The back arrow runs this; none closes the page when its navigator can.
    std::function<void()> onBack{};
    std::optional<qint64> initialCategoryId{};
};

// The ledger page: every entry of the user, newest first, with search, filters and
// the ways to add, edit and delete entries. A tab of the dashboard or a pushed page.
class TransactionsScreen : public QWidget {
    Q_OBJECT
public:
    explicit TransactionsScreen(LedgerScreenDeps deps, TransactionsScreenOptions options = {},
                                QWidget *parent = nullptr);
    ~TransactionsScreen() override;

    const TransactionFilter &filter() const { return m_filter; }
    void setFilter(const TransactionFilter &filter);
    TransactionListModel *model() const { return m_model; }
    TransactionListView *listView() const { return m_list; }
    // The dialog while it is open.
    TransactionFilterDialog *filterDialog() const { return m_filterDialog; }

    void showFilterDialog();
    // Pushes the editor: a new received entry, or the entry to edit.
    void openEditor(const std::optional<TransactionModel> &entry);
    // Asks, then deletes the entry of a shown row; a swiped card leaves the list at
    // once and comes back when the deletion fails.
    QCoro::Task<void> deleteEntry(int row, bool swiped);

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void retranslate();
    void reload();
    void refreshFilterView();
    void showMenu(int row, const QPoint &globalPos);
    QList<CurrencyModel> filterCurrencies() const;

    LedgerScreenDeps m_deps;
    TransactionsScreenOptions m_options;
    TransactionFilter m_filter;
    // The list the model was last filled from (shared, not copied).

    AppTitleBar *m_bar = nullptr;
    QLabel *m_count = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_filterButton = nullptr;
    QStackedWidget *m_body = nullptr;
    TransactionListModel *m_model = nullptr;
    TransactionListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
    ElidedLabel *m_emptyTitle = nullptr;
    ElidedLabel *m_emptyText = nullptr;
    QToolButton *m_add = nullptr;
    QPointer<TransactionFilterDialog> m_filterDialog;
};

// The name the dashboard's ledger tab knows it by.
using TransactionListScreen = TransactionsScreen;

} // namespace vk
