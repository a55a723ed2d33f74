/*
 * Lets the signed-in user edit the account or change the PIN, in two dialogs built on one shared
 * form. The base class makes the header, the fields and the button; each subclass adds its fields
 * and then has to call finishForm. A save checks the input, fetches the owner, sets busy, confirms
 * the current PIN where needed and applies the update. Those steps run in static coroutines that
 * carry a guarded pointer, since the dialog can be deleted while one of them waits.
 */
#include "app/screens/profile/profile_dialogs.h"

#include "app/providers/auth_provider.h"
#include "app/screens/shared/screen_kit.h"
#include "app/theme/app_colors.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/floating_label_field.h"
#include "app/widgets/icon_glyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

constexpr char16_t kPersonIcon = 0xe7fd;
constexpr char16_t kLockIcon = 0xe897;

} // namespace

// Leaves the form unfinished: the save button is made but not placed, and m_order holds just the
// close button, because the subclass's fields go in between.
AccountFormDialog::AccountFormDialog(QWidget *screen, AuthProvider &auth, PinCheck checkPin, const QString &name,
                                     char16_t icon, const char *titleKey, const char *buttonKey)
    : OverlayDialog(screen)
    , m_screen(screen)
    , m_auth(auth)
    , m_checkPin(std::move(checkPin))
{
    setObjectName(name);
    const QString title = appTrStatic(screen, titleKey);
    setAccessibleName(title);
    auto *header = new QHBoxLayout;
    header->addWidget(new IconGlyph(icon, 24, AppColors::color(AppColors::accent), this));
    QLabel *heading = plainLabel(name + QStringLiteral("Title"), this, 18, true);
    heading->setText(title);
    header->addWidget(heading, 1);
    QToolButton *closer = closeButton(name + QStringLiteral("Close"), appTrStatic(screen, "close"), this);
    connect(closer, &QToolButton::clicked, this, [this] { dismiss(); });
    header->addWidget(closer);
    contentLayout()->addLayout(header);
    m_order.append(closer);

    m_save = new BusyButton(name + QStringLiteral("Save"), this);
    m_save->setLabel(appTrStatic(screen, buttonKey));
    connect(m_save, &QPushButton::clicked, this, [this] { detach(save(), QStringLiteral("Profile")); });
}

FloatingLabelField *AccountFormDialog::addField(const QString &name, const char *labelKey)
{
    auto *field = new FloatingLabelField(appTrStatic(m_screen, labelKey), this);
    field->setObjectName(name);
    // Return in a field saves as the button does. Both end in run, whose busy test drops a second
    // request while a save is under way.
    connect(field, &FloatingLabelField::returnPressed, this, [this] { detach(save(), QStringLiteral("Profile")); });
    contentLayout()->addWidget(field);
    m_order.append(field->lineEdit());
    return field;
}

void AccountFormDialog::addCurrentPinField()
{
    m_currentPin = addField(QStringLiteral("currentPinField"), "current_password");
    m_currentPin->setPasswordMode(true);
    m_currentPin->setLeadingIcon(kLockIcon);
}

void AccountFormDialog::finishForm()
{
    contentLayout()->addWidget(m_save);
    // Reading order: the fields, the button, then the close button of the header.
    m_order.append(m_order.takeFirst());
    // In the password dialog the list starts as close, current, new, confirm; the step above moves
    // close to the end, and this one puts save just before it.
    m_order.insert(m_order.size() - 1, m_save);
    for (qsizetype i = 1; i < m_order.size(); ++i)
        setTabOrder(m_order[i - 1], m_order[i]);
}

void AccountFormDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_save->setBusy(busy);
}

// Hands out a copy, so a save keeps the user it started with even if the sign-in state changes
// during a wait. A user without an id counts as nobody.
std::optional<UserModel> AccountFormDialog::owner()
{
    const std::optional<UserModel> &user = m_auth.currentUser();
    if (!user || !user->id) {
        // Nobody to own the row: nothing is written for a made-up user.
        AppToast::warning(appTrStatic(this, "sign_in_to_save"), this);
        return std::nullopt;
    }
    return user;
}

// self must be valid on entry, and the form must have its current-PIN field. An exception from the
// check counts as no match, so a check that fails refuses the save.
QCoro::Task<bool> AccountFormDialog::confirmCurrentPin(QPointer<AccountFormDialog> self, UserModel user)
{
    const QString typed = self->m_currentPin->text().trimmed();
    if (typed.isEmpty()) {
        AppToast::warning(appTrStatic(self, "enter_current_pw"), self);
        self->m_currentPin->lineEdit()->setFocus();
        co_return false;
    }
    // The callback is copied into this frame, because the dialog that holds the original may be
    // deleted while the check runs.
    const PinCheck check = self->m_checkPin;
    bool matches = false;
    try {
        auto checked = check(typed, user.password.value_or(QString()));
        matches = co_await std::move(checked);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Profile] PIN check failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return false;
    if (!matches) {
        AppToast::error(appTrStatic(self, "current_pw_wrong"), self);
        self->m_currentPin->setText(QString());
        self->m_currentPin->lineEdit()->setFocus();
    }
    co_return matches;
}

// An update that returns false and one that throws are reported differently. After false the text
// comes from the sign-in state, if it has one; after an exception it comes from failKey.
QCoro::Task<void> AccountFormDialog::apply(QPointer<AccountFormDialog> self, std::function<QCoro::Task<bool>()> update,
                                           const char *successKey, const char *failKey)
{
    AuthProvider &auth = self->m_auth;
    // Taken before the wait, because the success toast needs the screen even when the dialog has
    // gone.
    const QPointer<QWidget> screen = self->m_screen;
    bool saved = false;
    bool failed = false;
    try {
        auto updating = update();
        saved = co_await std::move(updating);
    } catch (const std::exception &e) {
        failed = true;
        diag(QStringLiteral("[Profile] Update failed: ") + QString::fromUtf8(e.what()));
    }
    if (saved) {
        // The change holds even when the dialog or the screen went meanwhile.
        if (self)
            self->accept(true);
        if (screen)
            AppToast::success(appTrStatic(screen, successKey), screen);
        co_return;
    }
    if (!self)
        co_return;
    self->setBusy(false);
    const std::optional<QString> &message = auth.errorMessage();
    AppToast::error(!failed && message ? authTr(self, message) : appTrStatic(self, failKey), self);
}

// ---- edit profile ------------------------------------------------------------------

EditProfileDialog::EditProfileDialog(QWidget *screen, AuthProvider &auth, PinCheck checkPin)
    : AccountFormDialog(screen, auth, std::move(checkPin), QStringLiteral("editProfileDialog"), kPersonIcon,
                        "edit_profile", "save_changes")
{
    const std::optional<UserModel> &user = auth.currentUser();
    m_name = addField(QStringLiteral("editNameField"), "full_name");
    m_email = addField(QStringLiteral("editEmailField"), "email");
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    auto *note = new ElidedLabel(appTrStatic(screen, "email_change_pw_note"), this);
    note->setObjectName(QStringLiteral("editPinNote"));
    note->setProperty("vkRole", QStringLiteral("muted"));
    contentLayout()->addWidget(note);
    m_pinNote = note;
    addCurrentPinField();
    m_mobile = addField(QStringLiteral("editMobileField"), "mobile_number");
    m_mobile->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_address = addField(QStringLiteral("editAddressField"), "address_optional");
    finishForm();
    if (user) {
        m_name->setText(user->name.value_or(QString()));
        m_email->setText(user->email);
        m_mobile->setText(user->mobile.value_or(QString()));
        m_address->setText(user->address.value_or(QString()));
    }
    // Shows the note and the PIN field only while the e-mail differs. The fields are filled before
    // the signal is connected, so the direct call at the end sets the first state.
    const auto follow = [this] {
        const bool ask = emailChanged();
        m_pinNote->setVisible(ask);
        currentPinField()->setVisible(ask);
    };
    connect(m_email, &FloatingLabelField::textChanged, this, follow);
    follow();
}

// Outer spaces and letter case are ignored, so retyping the stored e-mail in capitals does not ask
// for the PIN. The same test drives the field's visibility and the check in run, which keeps the
// two in step.
bool EditProfileDialog::emailChanged() const
{
    const std::optional<UserModel> &user = m_auth.currentUser();
    const QString stored = user ? user->email : QString();
    return m_email->text().trimmed().compare(stored, Qt::CaseInsensitive) != 0;
}

// isHidden tells whether the field itself was hidden; isVisible would also be false while the
// dialog has not been shown yet.
bool EditProfileDialog::asksCurrentPin() const
{
    return !currentPinField()->isHidden();
}

// Not a coroutine itself: it passes this to run as a guarded pointer, so the code that waits does
// not depend on this.
QCoro::Task<void> EditProfileDialog::save()
{
    return run(this);
}

QCoro::Task<void> EditProfileDialog::run(QPointer<EditProfileDialog> self)
{
    if (!self || self->isBusy())
        co_return;
    const QString name = self->m_name->text().trimmed();
    if (name.isEmpty()) {
        AppToast::warning(appTrStatic(self, "enter_fullname"), self);
        co_return;
    }
    const QString email = self->m_email->text().trimmed();
    if (email.isEmpty() || !email.contains(u'@')) {
        AppToast::warning(appTrStatic(self, "err_email"), self);
        co_return;
    }
    const std::optional<UserModel> user = self->owner();
    if (!user)
        co_return;
    // The input is read before the first wait and passed on by value, so edits made during the PIN
    // check do not reach the update.
    const QString mobile = self->m_mobile->text().trimmed();
    const QString address = self->m_address->text().trimmed();
    AuthProvider &auth = self->m_auth;
    self->setBusy(true);
    if (self->emailChanged()) {
        auto confirmed = confirmCurrentPin(self.data(), *user);
        if (!co_await std::move(confirmed)) {
            if (self)
                self->setBusy(false);
            co_return;
        }
    }
    // The update captures the provider and the texts but not the dialog, so it can finish after
    // the dialog has gone. The provider has to outlive it.
    auto applied = apply(self.data(), [&auth, name, email, mobile, address] {
        return auth.updateProfile(name, email, mobile, address);
    }, "profile_updated", "profile_update_fail");
    co_await std::move(applied);
}

// ---- change password -----------------------------------------------------------------

ChangePasswordDialog::ChangePasswordDialog(QWidget *screen, AuthProvider &auth, PinCheck checkPin)
    : AccountFormDialog(screen, auth, std::move(checkPin), QStringLiteral("changePasswordDialog"), kLockIcon,
                        "change_password", "update_password")
{
    addCurrentPinField();
    m_new = addField(QStringLiteral("newPasswordField"), "new_password");
    m_new->setPasswordMode(true);
    m_confirm = addField(QStringLiteral("confirmPasswordField"), "confirm_password");
    m_confirm->setPasswordMode(true);
    finishForm();
}

QCoro::Task<void> ChangePasswordDialog::save()
{
    return run(this);
}

QCoro::Task<void> ChangePasswordDialog::run(QPointer<ChangePasswordDialog> self)
{
    if (!self || self->isBusy())
        co_return;
    // The new PIN is trimmed before it is measured and compared, so "abc " has length 3 and is
    // refused, while spaces around the repeated PIN do not count as a mismatch.
    const QString password = self->m_new->text().trimmed();
    if (password.isEmpty()) {
        AppToast::warning(appTrStatic(self, "enter_new_pw"), self);
        co_return;
    }
    if (password.size() < 4) {
        AppToast::warning(appTrStatic(self, "pw_min4"), self);
        co_return;
    }
    if (password != self->m_confirm->text().trimmed()) {
        AppToast::warning(appTrStatic(self, "pw_mismatch"), self);
        co_return;
    }
    const std::optional<UserModel> user = self->owner();
    if (!user)
        co_return;
    AuthProvider &auth = self->m_auth;
    self->setBusy(true);
    // Unlike the profile dialog, this one asks for the current PIN on every save, once the cheaper
    // checks have passed.
    auto confirmed = confirmCurrentPin(self.data(), *user);
    if (!co_await std::move(confirmed)) {
        if (self)
            self->setBusy(false);
        co_return;
    }
    const QString name = user->name.value_or(QString());
    // The name comes from the stored user, not from the form, and e-mail, mobile and address are
    // passed as nullopt.
    auto applied = apply(self.data(), [&auth, name, password] {
        return auth.updateProfile(name, std::nullopt, std::nullopt, std::nullopt, password);
    }, "pw_changed", "pw_change_fail");
    co_await std::move(applied);
}

} // namespace vk
