/*
 * Runs a password reset in two steps on one overlay: a page that asks for the e-mail address, then
 * a page that takes the code and the new password twice. Buttons and the Return key start detached
 * coroutines. These hold the dialog through a QPointer, because it can be closed while a request
 * is awaited, and test it before touching it again. m_busy spans each run of requests and keeps a
 * second one from starting. sendCode() moves on to the second page; resetPassword() verifies the
 * code first, then changes the password, clears the code and closes.
 */
#include "app/screens/auth/reset_password_dialog.h"

#include "app/providers/app_scope.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/shared_handlers.h"
#include "app/theme/app_colors.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/floating_label_field.h"
#include "app/widgets/icon_glyph.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

// A failing e-mail script is shown by its status only; its reply (masked and cut) goes
// to the debug output, not on screen.
std::optional<QString> withoutScriptReply(const std::optional<QString> &message)
{
    // The match is on this literal text: a message that opens differently, or no message at all,
    // is returned unchanged.
    static const QString prefix = QStringLiteral("Email script error (HTTP ");
    if (!message || !message->startsWith(prefix))
        return message;
    // The search starts behind the prefix, so it finds the bracket that closes the status: "Email
    // script error (HTTP 500): text" becomes "Email script error (HTTP 500)". Without a closing
    // bracket the message stays whole.
    const qsizetype end = message->indexOf(u')', prefix.size());
    return end < 0 ? message : std::optional<QString>(message->left(end + 1));
}

constexpr char16_t kLockResetIcon = 0xe0da; // key
// Unscoped, so that a value converts to the int parameter of toast() and the header needs no
// knowledge of this enum.
enum ToastKind { success, error, warning };
} // namespace

ResetPasswordDialog *ResetPasswordDialog::open(QWidget *screen, AppScope &scope, const QString &email, OtpOptions otp)
{
    auto *dialog = new ResetPasswordDialog(screen, scope, std::move(otp));
    dialog->m_email->setText(email.trimmed());
    // Qualified, because the static open() of this class hides the inherited one.
    dialog->OverlayDialog::open();
    dialog->m_email->lineEdit()->setFocus();
    return dialog;
}

ResetPasswordDialog::ResetPasswordDialog(QWidget *screen, AppScope &scope, OtpOptions otp)
    : OverlayDialog(screen, Dismissal::none)
    , m_screen(screen)
    , m_scope(scope)
    , m_otp(std::move(otp))
{
    setObjectName(QStringLiteral("resetPasswordDialog"));
    setAccessibleName(appTrStatic(screen, "forgot_pw_title"));
    auto *layout = contentLayout();

    auto *header = new QHBoxLayout;
    header->addWidget(new IconGlyph(kLockResetIcon, 24, AppColors::color(AppColors::onSurface), this));
    QLabel *title = plainLabel(QStringLiteral("resetTitle"), this, 18, true);
    title->setText(appTrStatic(screen, "forgot_pw_title"));
    header->addWidget(title, 1);
    QToolButton *closer = closeButton(QStringLiteral("resetCloseButton"), appTrStatic(screen, "close"), this);
    // This close() is the private method below, which ends in dismiss(), not QWidget::close().
    connect(closer, &QToolButton::clicked, this, &ResetPasswordDialog::close);
    header->addWidget(closer);
    layout->addLayout(header);

    m_stepZero = new QWidget(this);
    auto *zero = new QVBoxLayout(m_stepZero);
    zero->setContentsMargins(0, 0, 0, 0);
    QLabel *intro = plainLabel(QStringLiteral("resetIntro"), m_stepZero);
    intro->setText(appTrStatic(screen, "forgot_pw_msg"));
    intro->setWordWrap(true);
    zero->addWidget(intro);
    m_email = new FloatingLabelField(appTrStatic(screen, "email_address"), m_stepZero);
    m_email->setObjectName(QStringLiteral("resetEmailField"));
    m_email->setLeadingIcon(0xe0be);
    zero->addWidget(m_email);
    m_send = new BusyButton(QStringLiteral("sendCodeButton"), m_stepZero);
    m_send->setLabel(appTrStatic(screen, "send_code"));
    zero->addWidget(m_send);
    layout->addWidget(m_stepZero);

    m_stepOne = new QWidget(this);
    auto *one = new QVBoxLayout(m_stepOne);
    one->setContentsMargins(0, 0, 0, 0);
    m_sentTo = plainLabel(QStringLiteral("codeSentTo"), m_stepOne);
    m_sentTo->setWordWrap(true);
    one->addWidget(m_sentTo);
    m_code = new FloatingLabelField(appTrStatic(screen, "six_digit"), m_stepOne);
    m_code->setObjectName(QStringLiteral("codeField"));
    // Matches the length test in resetPassword(). Spaces count here but are trimmed there, so
    // "12345 " fills the field and is still refused as five characters.
    m_code->lineEdit()->setMaxLength(6);
    m_code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    one->addWidget(m_code);
    m_newPassword = new FloatingLabelField(appTrStatic(screen, "new_password"), m_stepOne);
    m_newPassword->setObjectName(QStringLiteral("newPasswordField"));
    m_newPassword->setPasswordMode(true);
    one->addWidget(m_newPassword);
    m_confirm = new FloatingLabelField(appTrStatic(screen, "confirm_password"), m_stepOne);
    m_confirm->setObjectName(QStringLiteral("confirmPasswordField"));
    m_confirm->setPasswordMode(true);
    one->addWidget(m_confirm);
    m_reset = new BusyButton(QStringLiteral("resetPasswordButton"), m_stepOne);
    m_reset->setLabel(appTrStatic(screen, "reset_password"));
    one->addWidget(m_reset);
    m_resend = linkButton(QStringLiteral("resendCodeButton"), m_stepOne);
    m_resend->setText(appTrStatic(screen, "resend_code"));
    m_resend->setAccessibleName(m_resend->text());
    one->addWidget(m_resend, 0, Qt::AlignHCenter);
    layout->addWidget(m_stepOne);

    // Each lambda hands this straight to a QPointer parameter, so the coroutine depends on neither
    // the lambda nor a bare pointer to the dialog.
    auto send = [this] { detach(sendCode(this), QStringLiteral("Reset")); };
    auto reset = [this] { detach(resetPassword(this), QStringLiteral("Reset")); };
    connect(m_send, &QPushButton::clicked, this, send);
    connect(m_email, &FloatingLabelField::returnPressed, this, send);
    // A resend is the same request again: the hidden first page keeps its text, so the code goes
    // to the same address.
    connect(m_resend, &QPushButton::clicked, this, send);
    connect(m_reset, &QPushButton::clicked, this, reset);
    for (FloatingLabelField *field : {m_code, m_newPassword, m_confirm})
        connect(field, &FloatingLabelField::returnPressed, this, reset);
    showStep();
}

void ResetPasswordDialog::showStep()
{
    m_stepZero->setVisible(m_step == 0);
    m_stepOne->setVisible(m_step == 1);
}

// Also runs after a resend, when the second page is already showing; it then renews the address
// line and puts the focus back into the code field.
void ResetPasswordDialog::enterCodeStep()
{
    m_step = 1;
    m_sentTo->setText(fillPlaceholder(appTrStatic(this, "code_sent_to"), u"{email}", leftToRightIn(this, m_email->text().trimmed())));
    showStep();
    m_code->lineEdit()->setFocus();
}

// The flag is what stops a second request, since Return in a field starts the same coroutines
// without a button. The fields and the close button stay usable while busy, so the dialog can be
// gone when a request ends.
void ResetPasswordDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_send->setBusy(busy);
    m_reset->setBusy(busy);
    m_resend->setEnabled(!busy);
}

void ResetPasswordDialog::close()
{
    // The flag is what lets the dialog go; the close button always may.
    if (setDialogFlagTrue(m_closing))
        dismiss();
}

void ResetPasswordDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape does nothing here: only the close button or a reset closes the dialog.
    if (event->key() == Qt::Key_Escape) {
        // Accepted and kept from the base class, so the key neither reaches its handler nor
        // travels on to the parent widget.
        event->accept();
        return;
    }
    OverlayDialog::keyPressEvent(event);
}

// A type that is neither success nor warning is shown as an error.
void ResetPasswordDialog::toast(const QString &message, int type)
{
    switch (type) {
    case success:
        AppToast::success(message, this);
        break;
    case warning:
        AppToast::warning(message, this);
        break;
    default:
        AppToast::error(message, this);
    }
}

QCoro::Task<void> ResetPasswordDialog::sendCode(QPointer<ResetPasswordDialog> self)
{
    if (!self || self->m_busy)
        co_return;
    self->setBusy(true);
    const std::optional<QString> failure = co_await OtpService::requestOtp(self->m_email->text(), self->m_otp);
    if (!self)
        co_return;
    self->setBusy(false);
    // A value is the reason for a failure, and an empty optional means success. On failure the
    // current page stays, so the user can try again.
    if (failure) {
        self->toast(authTr(self, withoutScriptReply(failure)), error);
        co_return;
    }
    self->enterCodeStep();
    self->toast(appTrStatic(self, "code_resent"), success);
}

QCoro::Task<void> ResetPasswordDialog::resetPassword(QPointer<ResetPasswordDialog> self)
{
    if (!self || self->m_busy || self->m_step != 1)
        co_return;
    // The trimmed text is what gets measured, compared and sent: " abcd " passes as four
    // characters and "abcd" becomes the password.
    const QString password = self->m_newPassword->text().trimmed();
    if (self->m_code->text().trimmed().size() != 6) {
        self->toast(appTrStatic(self, "enter_otp_code"), warning);
        co_return;
    }
    if (password.size() < 4) {
        self->toast(appTrStatic(self, "pw_min4"), warning);
        co_return;
    }
    if (password != self->m_confirm->text().trimmed()) {
        self->toast(appTrStatic(self, "pw_mismatch"), warning);
        co_return;
    }
    self->setBusy(true);
    // These copies live in the coroutine frame, because the members cannot be read once the dialog
    // is gone. scope stays a reference, so the AppScope must outlive this coroutine.
    const QString email = self->m_email->text();
    AppScope &scope = self->m_scope;
    const OtpOptions otp = self->m_otp;
    const QPointer<QWidget> screen = self->m_screen;
    const std::optional<QString> codeFailure = co_await OtpService::verifyOtp(email, self->m_code->text(), otp);
    if (codeFailure) {
        if (self) {
            self->setBusy(false);
            self->toast(authTr(self, codeFailure), error);
        }
        co_return;
    }
    // Reached only with a verified code. The dialog is not tested first, so the change is
    // requested even if it was closed during the check.
    const bool done = co_await scope.auth().resetPassword(email.trimmed(), password);
    if (!self)
        co_return; // the new password is in effect; nothing is shown
    self->setBusy(false);
    if (!done) {
        self->toast(authTr(self, scope.auth().errorMessage().value_or(QStringLiteral("Password reset failed."))), error);
        co_return;
    }
    // Comes after a successful change only; a refused one has returned above with the code not
    // cleared.
    co_await OtpService::clearOtp(email, otp);
    if (self)
        self->close();
    if (screen)
        AppToast::success(appTrStatic(screen, "pw_reset_done"), screen);
}

} // namespace vk
