#pragma once

#include "app/models/user_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace vk {

class AppScope;
class BusyButton;
class FloatingLabelField;

// The screen of a user who is not signed in: e-mail sign-in, Google, guest, registration,
// support, password reset and the interface language. A successful sign-in loads the
// user's data, passes the update gate and lands on the dashboard, after offering an
// online user the restore of the cloud backup.
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    explicit LoginScreen(AppScope &scope, QWidget *parent = nullptr);

    AppScope &scope() const { return m_scope; }

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The screen's actions; each takes a guard, as the screen may be gone after a wait.
    static QCoro::Task<void> _handleEmailLogin(QPointer<LoginScreen> self);
    static QCoro::Task<void> _handleGoogleSignIn(QPointer<LoginScreen> self);
    void _handleGuestMode();
    static QCoro::Task<void> _onLoginSuccess(QPointer<LoginScreen> self);
    void _showRestoreBackupPrompt(const UserModel &user);
    void _showForgotPasswordDialog();
    static QCoro::Task<void> showGoogleFailure(QPointer<LoginScreen> self, QString message);

    bool validate();
    void landOnDashboard();
    void refreshBusy();
    void retranslate();
    void buildLanguageMenu();

    AppScope &m_scope;
    FloatingLabelField *m_email = nullptr;
    FloatingLabelField *m_password = nullptr;
    QLabel *m_tagline = nullptr;
    QPushButton *m_forgot = nullptr;
    BusyButton *m_signIn = nullptr;
    QPushButton *m_google = nullptr;
    QPushButton *m_guest = nullptr;
    QLabel *m_noAccount = nullptr;
    QPushButton *m_signUp = nullptr;
    QPushButton *m_support = nullptr;
    QToolButton *m_language = nullptr;
    QMenu *m_languageMenu = nullptr;
    bool m_shownOnce = false;
};

} // namespace vk
