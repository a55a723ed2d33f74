#pragma once

#include "app/screens/settings/sign_out_flow.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace vk {

class AppButton;
class AppScope;
class AppTitleBar;
class AuthProvider;
class BusinessLogo;
class CurrencyProvider;
class ElidedLabel;
class OverlayDialog;
class PickerDialog;

// Checks a typed PIN against the stored verifier of the signed-in user.
using PinCheck = std::function<QCoro::Task<bool>(QString typed, QString stored)>;

// What the profile reaches beyond its holders; empty members take the defaults.
struct ProfileScreenOptions {
    // Default: the argon2id verifier at the accounts' cost.
    PinCheck checkPin{};
    // The settings page pushed by the settings row (default: the settings screen).
    std::function<QWidget *()> settingsPage{};
    // What the title bar's sign-out flow reaches (default: the scope's).
    SignOutDeps signOut{};
};

// The signed-in user's account: profile details, the two currencies, the business
// logo, the way to the settings and sign-out. It keeps nothing of its own: it shows the
// current user and currencies and follows every change of them.
class ProfileScreen : public QWidget {
    Q_OBJECT

public:
    explicit ProfileScreen(AppScope &scope, ProfileScreenOptions options = {}, QWidget *parent = nullptr);

    // The dialogs, opened over the window; each returns at once.
    OverlayDialog *showEditProfileDialog();
    OverlayDialog *showChangePasswordDialog();
    PickerDialog *showCurrencyPicker(bool primary);
    QCoro::Task<void> pickLogo();
    QCoro::Task<void> removeLogo();

    BusinessLogo *logoPreview() const { return m_logo; }

    // The avatar's letter and the shown name for a user name (none without a user).
    static QString avatarLetter(const std::optional<QString> &name);

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *infoRow(const QString &name, char16_t icon, ElidedLabel **label, ElidedLabel **value, QWidget *parent);
    QPushButton *chevronRow(const QString &name, char16_t icon, ElidedLabel **title, ElidedLabel **subtitle, QWidget *parent);
    void refresh();
    void openSettings();
    void startSignOut();

    AuthProvider &m_auth;
    CurrencyProvider &m_currencies;
    ProfileScreenOptions m_options;
    bool m_logoBusy = false;
    bool m_signingOut = false;

    AppTitleBar *m_bar = nullptr;
    QToolButton *m_signOut = nullptr;
    QLabel *m_avatar = nullptr;
    ElidedLabel *m_name = nullptr;
    ElidedLabel *m_email = nullptr;
    QLabel *m_badge = nullptr;
    AppButton *m_edit = nullptr;
    QLabel *m_editLabel = nullptr;
    ElidedLabel *m_mobileLabel = nullptr;
    ElidedLabel *m_mobileValue = nullptr;
    ElidedLabel *m_addressLabel = nullptr;
    ElidedLabel *m_addressValue = nullptr;
    ElidedLabel *m_emailLabel = nullptr;
    ElidedLabel *m_emailValue = nullptr;
    ElidedLabel *m_currencyTitle = nullptr;
    QPushButton *m_primary = nullptr;
    ElidedLabel *m_primaryTitle = nullptr;
    ElidedLabel *m_primaryValue = nullptr;
    QPushButton *m_second = nullptr;
    ElidedLabel *m_secondTitle = nullptr;
    ElidedLabel *m_secondValue = nullptr;
    ElidedLabel *m_logoTitle = nullptr;
    ElidedLabel *m_logoHint = nullptr;
    BusinessLogo *m_logo = nullptr;
    AppButton *m_upload = nullptr;
    QPushButton *m_defaultLogo = nullptr;
    QPushButton *m_settings = nullptr;
    ElidedLabel *m_settingsTitle = nullptr;
    ElidedLabel *m_settingsSub = nullptr;
    QWidget *m_passwordDivider = nullptr;
    QPushButton *m_password = nullptr;
    ElidedLabel *m_passwordTitle = nullptr;
    ElidedLabel *m_passwordSub = nullptr;
};

} // namespace vk
