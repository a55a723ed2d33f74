/*
 * Declares the screen that sends push messages: the constructor builds the form, static coroutines
 * read the users and send, and private helpers bring the widgets in line with the state. That
 * state is two user lists, a set of selected emails and a few flags.
 */
#pragma once

#include "app/screens/admin/admin_home_screen.h"
#include "app/services/api_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace vk {

class AppScope;
class AppTitleBar;
class BusyButton;
class ProgressRing;

// Composes a push notification and sends it to everybody (the public topic) or to
// chosen users by their device tokens. The service-account document it is given is
// handed to every send and never shown or written anywhere.
class AdminNotificationSenderScreen : public QWidget {
    Q_OBJECT

public:
    AdminNotificationSenderScreen(AppScope &scope, QString serviceAccountJson, AdminOptions options = {},
                                  QWidget *parent = nullptr);

    bool isAuthorized() const { return m_authorized; }
    bool isSending() const { return m_sending; }
    bool isLoadingUsers() const { return m_usersLoading; }
    const RowList &allUsers() const { return m_allUsers; }
    const QSet<QString> &selected() const { return m_selected; }

    // Takes a QPointer so that the coroutine can notice the screen's destruction after a wait.
    static QCoro::Task<void> _fetchUsers(QPointer<AdminNotificationSenderScreen> self);
    void _onSearchChanged(const QString &text);
    static QCoro::Task<void> _handleSend(QPointer<AdminNotificationSenderScreen> self);

private:
    void refresh();
    void fillList();
    void toggleAll();

    // Kept by reference, so the scope has to outlive the screen.
    AppScope &m_scope;
    QString m_document;
    AdminOptions m_options;
    bool m_authorized = false;
    bool m_broadcast = true;
    bool m_sending = false;
    bool m_usersLoading = false;
    RowList m_allUsers;
    // The rows of m_allUsers that match the search; the list widget is filled from these.
    RowList m_shownUsers;
    // Emails of the picked users, including those the search currently hides.
    QSet<QString> m_selected;

    AppTitleBar *m_bar = nullptr;
    // This and the widget pointers below stay null when the user is not authorized.
    QToolButton *m_sendIcon = nullptr;
    ProgressRing *m_barRing = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_body = nullptr;
    QLineEdit *m_image = nullptr;
    QLineEdit *m_link = nullptr;
    QCheckBox *m_broadcastSwitch = nullptr;
    QLabel *m_caption = nullptr;
    QWidget *m_selection = nullptr;
    QLineEdit *m_search = nullptr;
    QStackedLayout *m_userViews = nullptr;
    QLabel *m_selectedCount = nullptr;
    QPushButton *m_selectAll = nullptr;
    QListWidget *m_list = nullptr;
    BusyButton *m_send = nullptr;
};

} // namespace vk
