#pragma once

#include "app/services/otp_service.h"
#include "app/widgets/overlay_dialog.h"

#include <QPointer>

class QLabel;
class QPushButton;

namespace vk {

class AppScope;
class BusyButton;
class FloatingLabelField;

// The forgotten-password dialog: first an e-mailed six-digit code, then the code and a
// new password twice. It closes only through its close button or after a reset.
class ResetPasswordDialog : public OverlayDialog {
    Q_OBJECT

public:
    // Opens the dialog over screen with the e-mail to start from, and returns at once.
    static ResetPasswordDialog *open(QWidget *screen, AppScope &scope, const QString &email, OtpOptions otp = {});

    int step() const { return m_step; }
    bool isBusy() const { return m_busy; }
    // The second step: the code and the new password (after a code was sent).
    void enterCodeStep();
    void setBusy(bool busy);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    ResetPasswordDialog(QWidget *screen, AppScope &scope, OtpOptions otp);

    static QCoro::Task<void> sendCode(QPointer<ResetPasswordDialog> self);
    static QCoro::Task<void> resetPassword(QPointer<ResetPasswordDialog> self);
    void close();
    void showStep();
    // Toasts of the dialog are shown over it.
    void toast(const QString &message, int type);

    QPointer<QWidget> m_screen;
    AppScope &m_scope;
    OtpOptions m_otp;
    int m_step = 0;
    bool m_busy = false;
    bool m_closing = false;

    QWidget *m_stepZero = nullptr;
    QWidget *m_stepOne = nullptr;
    QLabel *m_sentTo = nullptr;
    FloatingLabelField *m_email = nullptr;
    FloatingLabelField *m_code = nullptr;
    FloatingLabelField *m_newPassword = nullptr;
    FloatingLabelField *m_confirm = nullptr;
    BusyButton *m_send = nullptr;
    BusyButton *m_reset = nullptr;
    QPushButton *m_resend = nullptr;
};

} // namespace vk
