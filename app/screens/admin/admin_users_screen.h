/*
 * Splits the list of user accounts into a model that holds the rows, a delegate that draws them
 * and a screen that keeps the fetched users beside the search text. _filtered() returns a list of
 * its own, so a caller can change or keep the result without touching m_users. The screen's
 * coroutines are static and take a QPointer, because the screen may be destroyed while one of them
 * waits.
 */
#pragma once

#include "app/screens/admin/admin_home_screen.h"
#include "app/services/api_service.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;

namespace vk {

class AppScope;
class AppTitleBar;

// The users of the server as list rows: the shown name, a role or status badge and
// the e-mail with the mobile number.
class AdminUserListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The values start one above Qt::UserRole (256), the first that Qt leaves to applications, so
    // nameRole is 257 and none of them clashes with a built-in role such as Qt::DisplayRole.
    enum Role { nameRole = Qt::UserRole + 1, subtitleRole, badgeRole, badgeColorRole, avatarRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(RowList rows);
    const RowList &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    static QString shownName(const RowMap &row);
    static QString avatarLetter(const QString &name);
    static QString badgeText(const RowMap &row, const QObject *context);
    static QColor roleColor(const QString &role);

private:
    RowList m_rows;
};

class AdminUserRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Every user account on the server: search, edit, deactivate, delete with its data.
class AdminUsersScreen : public QWidget {
    Q_OBJECT

public:
    explicit AdminUsersScreen(AppScope &scope, AdminOptions options = {}, QWidget *parent = nullptr);

    bool isAuthorized() const { return m_authorized; }
    bool isLoading() const { return m_loading; }
    const RowList &users() const { return m_users; }
    RowList _filtered() const;
    // Forwards to the model's function, so the screen and the list rows cannot drift apart in
    // their role colours.
    static QColor _roleColor(const QString &role) { return AdminUserListModel::roleColor(role); }

    static QCoro::Task<void> _load(QPointer<AdminUsersScreen> self);
    static QCoro::Task<void> _showUserDialog(QPointer<AdminUsersScreen> self, RowMap row);

    // The server tables a user's data is deleted from, in order; the user row is last.
    static const QStringList &deleteOrder();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    static QCoro::Task<void> _save(QPointer<AdminUsersScreen> self, RowMap row);
    static QCoro::Task<void> _delete(QPointer<AdminUsersScreen> self, RowMap row);

    // Held by reference, so the scope must outlive the screen.
    AppScope &m_scope;
    AdminOptions m_options;
    RowList m_users;
    QString m_search;
    // A new screen counts as not authorized and still loading until these flags are changed.
    bool m_authorized = false;
    bool m_loading = true;
    bool m_loadFailed = false;

    AppTitleBar *m_bar = nullptr;
    QLabel *m_count = nullptr;
    QLineEdit *m_searchField = nullptr;
    QStackedLayout *m_views = nullptr;
    QLabel *m_empty = nullptr;
    QListView *m_list = nullptr;
    AdminUserListModel *m_model = nullptr;
};

} // namespace vk
