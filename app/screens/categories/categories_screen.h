#pragma once

#include "app/models/category_model.h"
#include "app/screens/categories/category_totals.h"
#include "app/screens/transactions/ledger_screen_deps.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vk {

class AppButton;
class AppTitleBar;
class CategoryDialog;

// The user's categories with what their entries come to, per currency.
class CategoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { categoryIdRole = Qt::UserRole + 1 };
    struct Row {
        CategoryModel category;
        QList<CategoryAmount> amounts;
    };

    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<Row> rows);
    const Row &row(int index) const { return m_rows.at(index); }
    // The row of a category id, or -1.
    int rowOf(qint64 categoryId) const;
    // Label texts of the amounts, in the interface language.
    void setLabels(QString receivable, QString payable);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    QString label(const CategoryAmount &amount) const { return amount.receivable() ? m_receivable : m_payable; }

private:
    QList<Row> m_rows;
    QString m_receivable, m_payable;
};

// One category row: a folder tile, the name, each currency's amount with its label
// under it, and the menu dots at the end.
class CategoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static QRect menuRect(const QRect &rect, Qt::LayoutDirection direction);
};

struct CategoriesScreenOptions {
    // The back arrow runs this; none closes the page through its navigator.
    std::function<void()> onBack{};
};

// The categories page: the list with each category's totals, and the ways to add,
// rename and delete categories. A row opens the ledger filtered to its category.
// Enter opens the current row (the add dialog when no row has the focus), F2 renames
// it, Delete asks to delete it, the menu key opens its menu.
class CategoriesScreen : public QWidget {
    Q_OBJECT
public:
    explicit CategoriesScreen(LedgerScreenDeps deps, CategoriesScreenOptions options = {}, QWidget *parent = nullptr);

    CategoryListModel *model() const { return m_model; }
    QListView *listView() const { return m_list; }

    // The add dialog without a category, the edit dialog with one.
    CategoryDialog *showAddEditCategoryDialog(std::optional<CategoryModel> category = std::nullopt);
    QCoro::Task<void> confirmDeleteCategory(CategoryModel category);
    void openCategory(int row);
    void showMenu(int row, const QPoint &globalPos);

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    void reload();

    LedgerScreenDeps m_deps;
    CategoriesScreenOptions m_options;
    CategoryListModel *m_model = nullptr;
    CategoryTotalsFollower m_totals;
    AppTitleBar *m_bar = nullptr;
    QLabel *m_badge = nullptr;
    QStackedWidget *m_body = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    AppButton *m_emptyAdd = nullptr;
    QToolButton *m_add = nullptr;
};

} // namespace vk
