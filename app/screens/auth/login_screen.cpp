/*
 * Lays out the sign-in screen and takes a user from there to the dashboard. E-mail, Google and
 * guest sign-in all end in _onLoginSuccess(), which loads the user's data, passes the update gate
 * and then lands on the dashboard or offers the backup restore first. The longer actions are
 * coroutines started through detach(), so they hold the screen by a QPointer and test it again
 * after a wait. The authentication status is shared through the AppScope: refreshBusy() mirrors it
 * in the buttons and _handleEmailLogin() reads it to drop a second attempt.
 */
#include "app/screens/auth/login_screen.h"

#include "app/providers/app_scope.h"
#include "app/providers/app_lang.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/screens/auth/register_screen.h"
#include "app/screens/auth/reset_password_dialog.h"
#include "app/screens/auth/restore_backup_prompt.h"
#include "app/screens/gates/app_update_gate.h"
#include "app/screens/routes.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/support/support_screen.h"
#include "app/services/ads_service.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/app_logo.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/floating_label_field.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {
constexpr char16_t kLanguageIcon = 0xe894;
constexpr int kColumnWidth = 420;
} // namespace

// Creates the widgets first and calls retranslate() and refreshBusy() last, because both work
// through the member pointers set here. The Qt parents own the widgets; the members only point at
// them.
LoginScreen::LoginScreen(AppScope &scope, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
{
    setObjectName(QStringLiteral("loginScreen"));
    setProperty("vkRole", QStringLiteral("screen"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("loginBody"));
    auto *centre = new QHBoxLayout(body);
    auto *columnHost = new QWidget(body);
    columnHost->setMaximumWidth(kColumnWidth);
    // The column grows to its maximum width and stays centred beyond it.
    centre->addStretch(1);
    // With stretches of 1, 100 and 1 the column gets about 98 % of a narrow row. Once it reaches
    // kColumnWidth, the spare width is shared equally by the two sides.
    centre->addWidget(columnHost, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(columnHost);
    // Close enough that the whole column fits a 1280 x 720 window in every language.
    column->setSpacing(8);
    column->setContentsMargins(24, 12, 24, 16);
    scroll->setWidget(body);

    // The language chip sits at the top, at the end of the line.
    m_language = new QToolButton(columnHost);
    m_language->setObjectName(QStringLiteral("languageMenu"));
    m_language->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_language->setStyleSheet(QStringLiteral("QToolButton { background: #EEF2FF; color: #4F46E5; border: none; border-radius: 14px;"
                                             " padding: 4px 12px; } QToolButton:focus { border: 2px solid #6366F1; }"
                                             "QToolButton:disabled { color: #94A3B8; }"));
    m_languageMenu = new QMenu(m_language);
    m_languageMenu->setObjectName(QStringLiteral("languageMenuList"));
    // popup() does not wait in a nested event loop, unlike the button's own menu.
    connect(m_language, &QToolButton::clicked, this, [this] {
        buildLanguageMenu();
        // The point (0, height) of the button is its lower left corner, so the menu opens directly
        // below the chip.
        m_languageMenu->popup(m_language->mapToGlobal(QPoint(0, m_language->height())));
    });
    column->addWidget(m_language, 0, Qt::AlignTrailing);

    column->addWidget(new AppLogo({96, 22, false, Qt::white}, columnHost), 0, Qt::AlignHCenter);
    QLabel *title = plainLabel(QStringLiteral("productTitle"), columnHost, 26, true);
    title->setText(QStringLiteral("Varno Kelto"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    m_tagline = plainLabel(QStringLiteral("tagline"), columnHost, 14);
    m_tagline->setAlignment(Qt::AlignCenter);
    m_tagline->setProperty("vkRole", QStringLiteral("muted"));
    column->addWidget(m_tagline);
    column->addSpacing(8);

    m_email = new FloatingLabelField({}, columnHost);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setLeadingIcon(0xe0be);
    m_email->setHint(QStringLiteral("name@example.com"));
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(m_email);
    m_password = new FloatingLabelField({}, columnHost);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setLeadingIcon(0xe897);
    m_password->setPasswordMode(true);
    column->addWidget(m_password);

    m_forgot = linkButton(QStringLiteral("forgotPasswordLink"), columnHost);
    connect(m_forgot, &QPushButton::clicked, this, &LoginScreen::_showForgotPasswordDialog);
    column->addWidget(m_forgot, 0, Qt::AlignTrailing);

    m_signIn = new BusyButton(QStringLiteral("signInButton"), columnHost);
    connect(m_signIn, &QPushButton::clicked, this, [this] { detach(_handleEmailLogin(this), QStringLiteral("Login")); });
    column->addWidget(m_signIn);
    m_google = outlinedButton(QStringLiteral("googleButton"), columnHost);
    connect(m_google, &QPushButton::clicked, this, [this] { detach(_handleGoogleSignIn(this), QStringLiteral("Login")); });
    column->addWidget(m_google);
    m_guest = outlinedButton(QStringLiteral("guestButton"), columnHost);
    connect(m_guest, &QPushButton::clicked, this, &LoginScreen::_handleGuestMode);
    column->addWidget(m_guest);

    auto *signUpRow = new QHBoxLayout;
    signUpRow->addStretch();
    m_noAccount = plainLabel(QStringLiteral("noAccountText"), columnHost);
    signUpRow->addWidget(m_noAccount);
    m_signUp = linkButton(QStringLiteral("signUpLink"), columnHost);
    connect(m_signUp, &QPushButton::clicked, this, [this] {
        // Without a navigator around the screen the click does nothing.
        if (Navigator *navigator = Navigator::of(this))
            navigator->push(new RegisterScreen(m_scope));
    });
    signUpRow->addWidget(m_signUp);
    signUpRow->addStretch();
    column->addLayout(signUpRow);
    m_support = linkButton(QStringLiteral("supportLink"), columnHost);
    connect(m_support, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->push(new SupportScreen);
    });
    column->addWidget(m_support, 0, Qt::AlignHCenter);
    column->addStretch();

    // Reading order, top to bottom.
    QWidget *order[] = {m_language, m_email->lineEdit(), m_password->lineEdit(), m_forgot, m_signIn,
                        m_google,   m_guest,             m_signUp,               m_support};
    // Links each widget to the one before it, so the nine entries need eight calls, made from
    // first to last. The fields are listed by their inner line edits, as those take the typing
    // focus.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(m_email, &FloatingLabelField::returnPressed, this, [this] { detach(_handleEmailLogin(this), QStringLiteral("Login")); });
    connect(m_password, &FloatingLabelField::returnPressed, this, [this] { detach(_handleEmailLogin(this), QStringLiteral("Login")); });
    // Passing this as the receiver makes Qt drop the connection when the screen is destroyed,
    // although the provider lives on.
    connect(&scope.auth(), &AuthProvider::changed, this, &LoginScreen::refreshBusy);
    retranslate();
    refreshBusy();
}

// Sets the translated texts of the widgets, so a new label belongs here and not in the
// constructor. It runs once at construction and again from changeEvent(), and must therefore give
// the same result however often it is called.
void LoginScreen::retranslate()
{
    m_tagline->setText(appTr(this, "app_tagline"));
    m_email->setLabel(appTr(this, "email_address"));
    m_password->setLabel(appTr(this, "password"));
    m_forgot->setText(appTr(this, "forgot_password_q"));
    m_signIn->setLabel(appTr(this, "sign_in"));
    m_google->setText(appTr(this, "continue_google"));
    m_guest->setText(appTr(this, "guest_mode_btn"));
    m_noAccount->setText(appTr(this, "no_account"));
    m_signUp->setText(appTr(this, "sign_up"));
    m_support->setText(appTr(this, "contact_support"));
    const AppLang &lang = AppLang::of(this);
    m_language->setText(QString(QChar(kLanguageIcon)) + u' ' + AppLang::languageName(lang.code()));
    // The accessible name leaves out the icon character, which a screen reader could not read as a
    // word.
    m_language->setAccessibleName(AppLang::languageName(lang.code()));
    // Must follow the setText() calls above, as it copies the texts they have just set.
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{m_forgot, m_google, m_guest, m_signUp, m_support})
        b->setAccessibleName(b->text());
}

// Runs at each click on the language chip, so the check mark shows the language in force at that
// moment.
void LoginScreen::buildLanguageMenu()
{
    // Removes the actions of the previous opening; without it a second opening would list each
    // language twice.
    m_languageMenu->clear();
    const QString current = AppLang::of(this).code();
    for (const LanguageName &language : AppLang::languageNames()) {
        QAction *action = m_languageMenu->addAction(language.name);
        action->setObjectName(QStringLiteral("language_") + language.code);
        action->setCheckable(true);
        action->setChecked(language.code == current);
        // The code is copied into the lambda because the loop's reference is gone by the time the
        // action is triggered.
        connect(action, &QAction::triggered, this, [this, code = language.code] {
            detach(AppLang::of(this).setLang(code), QStringLiteral("Login"));
        });
    }
}

// Follows AuthProvider::changed and is also called at construction, since a sign-in may already be
// running when the screen is made.
void LoginScreen::refreshBusy()
{
    const bool busy = m_scope.auth().status() == AuthStatus::authenticating;
    m_signIn->setBusy(busy);
    // Registration and support are left out on purpose of the list's effect: they stay usable
    // while a sign-in runs. The sign-in button is handled by setBusy() above.
    for (QWidget *w : std::initializer_list<QWidget *>{m_forgot, m_google, m_guest, m_language})
        w->setEnabled(!busy);
}

void LoginScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    // The base class gets the event in either case, as it has its own reactions to other changes.
    QWidget::changeEvent(event);
}

void LoginScreen::keyPressEvent(QKeyEvent *event)
{
    // A key that handleEnter() does not take goes to the base class, which ignores it so that it
    // can travel on to the parent widget.
    if (!handleEnter(this, event, [this] { detach(_handleEmailLogin(this), QStringLiteral("Login")); }))
        QWidget::keyPressEvent(event);
}

void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the page appears again, for example when a page above it is
    // closed. Without the flag the focus would jump back to the e-mail field each time.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // After the navigator has finished switching pages, which moves the focus itself.
    QTimer::singleShot(0, m_email->lineEdit(), [edit = m_email->lineEdit()] { edit->setFocus(Qt::OtherFocusReason); });
    // After the first frame; both do nothing on this platform.
    QTimer::singleShot(0, this, [] {
        AdsService::instance().showAppOpenOnce();
        AdsService::instance().preloadInterstitial();
    });
}

// Tests both fields before returning, so two empty fields show two errors at once. Trimming serves
// the test only: a password of three spaces counts as empty, but one with a space at its end is
// passed to login() as typed.
bool LoginScreen::validate()
{
    const bool emailOk = !m_email->text().trimmed().isEmpty();
    const bool passwordOk = !m_password->text().trimmed().isEmpty();
    // An empty error text stands for a valid field and replaces the message of an earlier attempt.
    m_email->setErrorText(emailOk ? QString() : appTrStatic(this, "err_email_login"));
    m_password->setErrorText(passwordOk ? QString() : appTrStatic(this, "err_password"));
    return emailOk && passwordOk;
}

// Reached from the button, from Enter in either field and from keyPressEvent(). The guard is taken
// by value, so it lives in the coroutine and turns null when the screen is destroyed.
QCoro::Task<void> LoginScreen::_handleEmailLogin(QPointer<LoginScreen> self)
{
    // The null test must come first, as the others go through self. The status test is needed
    // because Enter still arrives here while the buttons are busy; validate() comes last so that a
    // repeated Enter does not touch the error texts.
    if (!self || self->m_scope.auth().status() == AuthStatus::authenticating || !self->validate())
        co_return;
    AuthProvider &auth = self->m_scope.auth();
    // The prompt of this screen decides about the restore, so none starts by itself.
    const bool ok = co_await auth.login(self->m_email->text(), self->m_password->text(), LoginFlags{.autoRestore = false});
    // The screen may have been closed during the wait; nothing may go through self before this
    // test.
    if (!self)
        co_return;
    if (ok) {
        co_await _onLoginSuccess(self);
        co_return;
    }
    // A failure that left no message ends without a toast.
    if (auth.errorMessage())
        AppToast::error(authTr(self, auth.errorMessage()), self);
}

// Needs neither validate() nor a status test: it uses no field, and its only trigger is a button
// that refreshBusy() disables during a sign-in.
QCoro::Task<void> LoginScreen::_handleGoogleSignIn(QPointer<LoginScreen> self)
{
    if (!self)
        co_return;
    AuthProvider &auth = self->m_scope.auth();
    const bool ok = co_await auth.signInWithGoogle();
    if (!self)
        co_return;
    if (ok) {
        co_await _onLoginSuccess(self);
        co_return;
    }
    if (auth.errorMessage())
        co_await showGoogleFailure(self, *auth.errorMessage());
}

// The caller has tested self just before and nothing waits in between, so it is used here without
// a test. The message is taken by value, which keeps it unchanged in the coroutine while the
// dialog is open, whatever the provider does with its own.
QCoro::Task<void> LoginScreen::showGoogleFailure(QPointer<LoginScreen> self, QString message)
{
    auto *dialog = new OverlayDialog(self);
    dialog->setObjectName(QStringLiteral("googleFailureDialog"));
    dialog->setAccessibleName(QStringLiteral("Google Sign-In failed"));
    QLabel *title = plainLabel(QStringLiteral("googleFailureTitle"), dialog, 18, true);
    title->setText(QStringLiteral("Google Sign-In failed"));
    dialog->contentLayout()->addWidget(title);
    QLabel *text = plainLabel(QStringLiteral("googleFailureMessage"), dialog, 12);
    // Shows the translated text first and the raw message below it. As the label is selectable,
    // the raw message can be copied for a support request.
    text->setText(authTr(self, message) + QStringLiteral("\n\n") + message);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    dialog->contentLayout()->addWidget(text);
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("googleFailureOk"));
    ok->setAccessibleName(ok->text());
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->accept(); });
    dialog->contentLayout()->addWidget(ok, 0, Qt::AlignTrailing);
    auto answer = dialog->answer();
    // Waits until the dialog is answered. Nothing uses self afterwards, so no further test is
    // needed.
    co_await std::move(answer);
}

void LoginScreen::_handleGuestMode()
{
    // The guest is signed in at once; saving its flag follows by itself.
    detach(m_scope.auth().continueAsGuest(), QStringLiteral("Login"));
    // Must come after continueAsGuest(). A QCoro task starts running at the call, so the guest is
    // already signed in when _onLoginSuccess() reads the current user.
    detach(_onLoginSuccess(this), QStringLiteral("Login"));
}

// The common end of the three ways to sign in. The order is load, update gate, navigation; a gate
// that is not passed leaves the user on this screen.
QCoro::Task<void> LoginScreen::_onLoginSuccess(QPointer<LoginScreen> self)
{
    if (!self)
        co_return;
    AppScope &scope = self->m_scope;
    // A copy, so the later steps work with the same user even if the provider's current user
    // changes during the waits.
    const std::optional<UserModel> user = scope.auth().currentUser();
    if (user) {
        // A user without an id is loaded under id 1.
        const qint64 id = user->id.value_or(1);
        // A failed load is only logged: the user is signed in by then and still goes on to the
        // gate and the dashboard. An exception skips the remaining loads, so a failure in the
        // ledger also leaves the notes unloaded.
        try {
            // The currencies come first, as loadLedgerData() is handed their provider. These calls
            // go through scope and not self, so the loads run on even if the screen is closed
            // meanwhile.
            co_await scope.currencies().refreshFromServer(user->primaryCurrencyId, user->secendCurrencyId);
            co_await scope.ledger().loadLedgerData(id, scope.currencies());
            co_await scope.notes().loadNotes(id);
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Login] Loading the ledger failed: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!self)
        co_return;
    const bool pass = co_await AppUpdateGate::enforceWithLoader(self);
    if (!self || !pass)
        co_return;
    // Without a user, or in offline mode, the restore of a cloud backup is not offered.
    if (!user || scope.auth().isOfflineMode())
        self->landOnDashboard();
    else
        self->_showRestoreBackupPrompt(*user);
}

// Replaces the page when this screen is on top. If another page was opened above it during the
// sign-in, this screen is taken out of the stack and the dashboard goes on top. If remove() does
// not succeed, nothing is pushed, so no dashboard appears for a screen that has already left the
// stack.
void LoginScreen::landOnDashboard()
{
    if (Navigator *navigator = Navigator::of(this)) {
        // The sign-in screen's own page gives way; pages beneath it stay.
        if (navigator->top() == this)
            navigator->replace(dashboardRoute(m_scope));
        else if (navigator->remove(this))
            navigator->push(dashboardRoute(m_scope));
    }
}

void LoginScreen::_showRestoreBackupPrompt(const UserModel &user)
{
    // The callback holds a QPointer because the prompt may be answered after the screen is gone;
    // in that case it does nothing.
    showRestoreBackupPrompt(this, m_scope, user,
                            {"welcome_back", [self = QPointer<LoginScreen>(this)] {
                                 if (self)
                                     self->landOnDashboard();
                             }});
}

void LoginScreen::_showForgotPasswordDialog()
{
    // Hands over the e-mail typed so far, without outer spaces, so the user need not type it
    // again.
    ResetPasswordDialog::open(this, m_scope, m_email->text().trimmed());
}

} // namespace vk
