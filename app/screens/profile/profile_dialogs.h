#pragma once

#include "app/models/user_model.h"
#include "app/screens/profile/profile_screen.h"
#include "app/widgets/overlay_dialog.h"

#include <QPointer>

#include <functional>

class QHBoxLayout;

namespace vk {

class AuthProvider;
class BusyButton;
class FloatingLabelField;

// What the two account dialogs share: a header with an icon, a title and a close
// button, the current-PIN field, one full-width button, one save at a time, and
// toasts shown over the dialog. Changing the PIN or the e-mail needs the current PIN.
class AccountFormDialog : public OverlayDialog {
    Q_OBJECT

public:
    FloatingLabelField *currentPinField() const { return m_currentPin; }
    BusyButton *saveButton() const { return m_save; }
    bool isBusy() const { return m_busy; }

protected:
    AccountFormDialog(QWidget *screen, AuthProvider &auth, PinCheck checkPin, const QString &name, char16_t icon,
                      const char *titleKey, const char *buttonKey);

    FloatingLabelField *addField(const QString &name, const char *labelKey);
    // Adds the current-PIN field at this point of the form.
    void addCurrentPinField();
    // Puts the button under the fields and sets the Tab order through them.
    void finishForm();
    void setBusy(bool busy);
    // The user whose profile may be written: none (and a warning) when nobody owns it.
    std::optional<UserModel> owner();
    // Checks the typed current PIN; false (with its warning or error shown) when it
    // is missing or wrong. The dialog may be gone when this returns.
    static QCoro::Task<bool> confirmCurrentPin(QPointer<AccountFormDialog> self, UserModel user);
    // Runs the update: closes the dialog with a success toast on the screen, or keeps it
    // open with the sign-in state's failure text (else failKey's text).
    static QCoro::Task<void> apply(QPointer<AccountFormDialog> self, std::function<QCoro::Task<bool>()> update,
                                   const char *successKey, const char *failKey);

    virtual QCoro::Task<void> save() = 0;

    QPointer<QWidget> m_screen;
    AuthProvider &m_auth;
    PinCheck m_checkPin;

private:
    bool m_busy = false;
    QList<QWidget *> m_order;
    FloatingLabelField *m_currentPin = nullptr;
    BusyButton *m_save = nullptr;
};

// Name, e-mail, mobile and address of the signed-in user. The current-PIN field shows
// once the e-mail differs from the stored one.
class EditProfileDialog : public AccountFormDialog {
    Q_OBJECT

public:
    EditProfileDialog(QWidget *screen, AuthProvider &auth, PinCheck checkPin);

    FloatingLabelField *nameField() const { return m_name; }
    FloatingLabelField *emailField() const { return m_email; }
    FloatingLabelField *mobileField() const { return m_mobile; }
    FloatingLabelField *addressField() const { return m_address; }
    bool asksCurrentPin() const;

protected:
    QCoro::Task<void> save() override;

private:
    static QCoro::Task<void> run(QPointer<EditProfileDialog> self);
    bool emailChanged() const;

    FloatingLabelField *m_name = nullptr;
    FloatingLabelField *m_email = nullptr;
    FloatingLabelField *m_mobile = nullptr;
    FloatingLabelField *m_address = nullptr;
    QWidget *m_pinNote = nullptr;
};

// A new PIN typed twice, after the current one.
class ChangePasswordDialog : public AccountFormDialog {
    Q_OBJECT

public:
    ChangePasswordDialog(QWidget *screen, AuthProvider &auth, PinCheck checkPin);

    FloatingLabelField *newField() const { return m_new; }
    FloatingLabelField *confirmField() const { return m_confirm; }

protected:
    QCoro::Task<void> save() override;

private:
    static QCoro::Task<void> run(QPointer<ChangePasswordDialog> self);

    FloatingLabelField *m_new = nullptr;
    FloatingLabelField *m_confirm = nullptr;
};

} // namespace vk
