/*
 * Drives the sign-in page as a user would, typing and clicking on named widgets, against a server
 * the tests fill with rows and faults. The fixture pushes the login route, and most tests add one
 * account with serverUser and submit with signIn. Since signIn does not wait for the outcome, each
 * test then waits for the toast, dialog, page or auth status it expects. The tests cover the field
 * checks, failed sign-ins, the restore prompt, guest entry and a page removed mid-request, then
 * language, tab order, colour and fit.
 */
#include "app/screens/auth/login_screen.h"
#include "app/screens/routes.h"
#include "app/theme/app_colors.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/floating_label_field.h"
#include "tests/shell/screen_fixture.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace vk::test {
namespace {

// The account shared by the tests. serverUser stores a verifier made from kPin, so 4821 signs in
// and 4822 is the wrong PIN.
const QString kEmail = QStringLiteral("owner@example.com");
const QString kPin = QStringLiteral("4821");

class LoginScreenTest : public ScreenFixture {
public:
    // The base SetUp has to come first, because nav() and scope are used straight after it.
    void SetUp() override
    {
        ScreenFixture::SetUp();
        nav().push(loginRoute(*scope));
    }
    // Puts an account on the server with a verifier of kPin, never the PIN itself. The minimum
    // cost keeps the hashing short. A status other than the default lets a test try an account
    // that may not sign in.
    qint64 serverUser(const QString &status = QStringLiteral("active"), const QString &name = QStringLiteral("Rahim"))
    {
        const QString verifier = runTask(PasswordVerifier(PasswordCost::minimum()).make(kPin));
        return server.insertRow(QStringLiteral("users"),
                                RowMap{{"uuid", newUuid()}, {"email", kEmail}, {"name", name}, {"password", verifier},
                                       {"status", status}, {"updated_at", "2026-01-01T00:00:00.000Z"}});
    }
    // Submits with Return in the password field's inner line edit, so the sign-in button is not
    // involved. It returns at once; the caller must wait for the result.
    void signIn(const QString &email, const QString &password)
    {
        type("emailField", email);
        type("passwordField", password);
        QTest::keyClick(find<QWidget>("passwordField")->findChild<QLineEdit *>(), Qt::Key_Return);
    }
    QString fieldError(const char *name) const { return find<FloatingLabelField>(name)->errorText(); }
};

TEST_F(LoginScreenTest, BlankFieldsFailTheirChecksAndAskNothing)
{
    struct Case {
        const char *email;
        const char *password;
        const char *emailError;
        const char *passwordError;
    };
    // Spaces alone count as blank in both fields. The order also shows that an old error goes
    // away: the first case sets the password error, and the second, with 1234 typed, expects it to
    // be empty again.
    const Case cases[] = {
        {"", "", "Please enter your email", "Please enter your password"},
        {"   ", "1234", "Please enter your email", ""},
        {"a@b.c", "  ", "", "Please enter your password"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email);
        signIn(QString::fromUtf8(c.email), QString::fromUtf8(c.password));
        // Lets the event loop run, so that queued work is done before the errors are read.
        QTest::qWait(20);
        EXPECT_EQ(fieldError("emailField"), QString::fromUtf8(c.emailError));
        EXPECT_EQ(fieldError("passwordField"), QString::fromUtf8(c.passwordError));
    }
    // Counted once after the loop, so a request from any of the cases would show here.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(LoginScreenTest, EachFailedSignInShowsItsToastAndKeepsTheFields)
{
    struct Case {
        const char *name;
        // The lambdas capture nothing and get the fixture as an argument, which lets the table be
        // built before any server row exists.
        std::function<void(LoginScreenTest &)> arrange;
        const char *password;
        const char *toast;
    };
    const Case cases[] = {
        {"unknown account", [](LoginScreenTest &) {}, "4821", "Invalid email or password."},
        {"wrong password", [](LoginScreenTest &t) { t.serverUser(); }, "4822", "Incorrect password."},
        {"deactivated", [](LoginScreenTest &t) { t.serverUser(QStringLiteral("inactive")); }, "4821",
         "This account has been deactivated. Please contact support."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture. Emptying the table and hiding the toast keep the account
        // and message of one case out of the next.
        server.clearTable(QStringLiteral("users"));
        view->toastHost()->hideCurrent();
        c.arrange(*this);
        signIn(kEmail, QString::fromUtf8(c.password));
        // On failure the toast that is showing is printed, which tells a wrong message from a
        // missing one.
        ASSERT_TRUE(waitForToast(QString::fromUtf8(c.toast))) << toast().toStdString();
        EXPECT_EQ(view->toastHost()->currentType(), ToastType::error);
        EXPECT_EQ(topName(), QStringLiteral("loginScreen"));
        EXPECT_EQ(find<FloatingLabelField>("emailField")->text(), kEmail);
        EXPECT_FALSE(scope->auth().isAuthenticated());
    }
}

TEST_F(LoginScreenTest, AnOnlineSignInAsksAboutTheRestoreAndASkipNeedsConfirming)
{
    serverUser(QStringLiteral("active"), QStringLiteral("Rahim"));
    // The spaces around the PIN must not count: the verifier was made from 4821 alone.
    signIn(kEmail, QStringLiteral(" 4821 "));
    ASSERT_TRUE(waitForDialog("restorePrompt"));
    OverlayDialog *prompt = dialog("restorePrompt");
    EXPECT_EQ(prompt->findChild<QLabel *>(QStringLiteral("restoreMessage"))->text(),
              QStringLiteral("Welcome back, Rahim!\nWould you like to restore your saved parties, transactions, and notes from the cloud?"));

    // A click beside the confirmation closes it without an answer: the prompt stays.
    click("skipRestoreButton", prompt);
    ASSERT_TRUE(waitForDialog("skipRestoreDialog"));
    dialog("skipRestoreDialog")->dismiss();
    // Gives the prompt time to close if the dismissal wrongly reached it; only then does finding
    // it mean that it stayed.
    QTest::qWait(30);
    ASSERT_NE(dialog("restorePrompt"), nullptr);
    EXPECT_EQ(topName(), QStringLiteral("loginScreen"));

    click("skipRestoreButton", dialog("restorePrompt"));
    ASSERT_TRUE(waitForDialog("skipRestoreDialog"));
    click("confirmButton", dialog("skipRestoreDialog"));
    ASSERT_TRUE(waitForTop("dashboardScreen"));
    // A depth of 1 means the dashboard replaced the login page, so there is no way back to it.
    EXPECT_EQ(nav().depth(), 1);
    EXPECT_EQ(find<ElidedLabel>("dashboardUserName")->text(), QStringLiteral("RAHIM"));
    // The prompt decides: no restore ran behind it.
    EXPECT_EQ(server.requestCount(QStringLiteral("backup")), 0);
}

TEST_F(LoginScreenTest, RestoreDataRestoresAndLands)
{
    serverUser();
    signIn(kEmail, kPin);
    ASSERT_TRUE(waitForDialog("restorePrompt"));
    click("restoreDataButton", dialog("restorePrompt"));
    ASSERT_TRUE(waitForTop("dashboardScreen"));
    // Only the presence of a toast is checked, not its text.
    EXPECT_FALSE(toast().isEmpty());
    EXPECT_EQ(dialog("restorePrompt"), nullptr);
}

TEST_F(LoginScreenTest, AGuestLandsWithoutThePrompt)
{
    click("guestButton");
    ASSERT_TRUE(waitForTop("dashboardScreen"));
    EXPECT_TRUE(scope->auth().isGuest());
    EXPECT_EQ(dialog("restorePrompt"), nullptr);
}

TEST_F(LoginScreenTest, AScreenGoneDuringTheSignInShowsNothing)
{
    serverUser();
    // The delay holds the sign-in in its authenticating state long enough to check the controls
    // and remove the page before the reply arrives.
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("users"), FakeFault::delayed(300ms));
    // With the page still there, this wrong PIN would end in a toast, so an empty toast at the end
    // has a meaning.
    signIn(kEmail, QStringLiteral("4822"));
    ASSERT_EQ(scope->auth().status(), AuthStatus::authenticating);
    EXPECT_FALSE(find<QWidget>("guestButton")->isEnabled());
    EXPECT_FALSE(find<QWidget>("languageMenu")->isEnabled());
    EXPECT_TRUE(find<QWidget>("signUpLink")->isEnabled());
    nav().replaceAll(new QLabel(QStringLiteral("elsewhere")));
    // Carries out the deferred deletion now, so the login page is really gone when the delayed
    // reply comes.
    flushDeletes();
    // The sign-in goes on without its page. The limit of 5 s leaves ample room for the 300 ms
    // delay, and the short wait after it gives a late toast time to appear.
    ASSERT_TRUE(waitFor([&] { return scope->auth().status() != AuthStatus::authenticating; }, 5s));
    QTest::qWait(50);
    EXPECT_TRUE(toast().isEmpty());
}

TEST_F(LoginScreenTest, TheLanguageMenuRedrawsTheScreenInPlace)
{
    auto *menu = find<QMenu>("languageMenuList");
    click("languageMenu");
    QAction *arabic = menu->findChild<QAction *>(QStringLiteral("language_ar"));
    ASSERT_NE(arabic, nullptr);
    arabic->trigger();
    // Triggering the action from code does not close the popup as a click on it would, so it is
    // hidden by hand.
    menu->hide();
    // The menu starts the change without handing back anything to wait on, so the language code is
    // polled.
    ASSERT_TRUE(QTest::qWaitFor([] { return AppLang::instance().code() == QLatin1String("ar"); }, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(find<QAbstractButton>("signInButton")->text(), AppLang::textIn(QStringLiteral("ar"), "sign_in"));
    EXPECT_EQ(view->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(topName(), QStringLiteral("loginScreen"));
}

TEST_F(LoginScreenTest, EveryControlHasANameAndTabWalksDownTheColumn)
{
    const char *order[] = {"languageMenu", "emailField", "passwordField", "forgotPasswordLink", "signInButton",
                           "googleButton", "guestButton", "signUpLink", "supportLink"};
    QWidget *current = find<QWidget>(order[0]);
    for (const char *name : order) {
        SCOPED_TRACE(name);
        QWidget *expected = find<QWidget>(name);
        // A labelled field is found by its own name, but the focus goes to the line edit inside
        // it, so that is the widget to compare.
        if (auto *edit = expected->findChild<QLineEdit *>())
            expected = edit;
        EXPECT_EQ(current, expected);
        EXPECT_FALSE(expected->accessibleName().isEmpty());
        current = current->nextInFocusChain();
        // The focus chain also holds widgets that Tab passes over; these are skipped until one
        // accepts Tab focus.
        while (current && !(current->focusPolicy() & Qt::TabFocus))
            current = current->nextInFocusChain();
    }
}

TEST_F(LoginScreenTest, ADisabledForgotPasswordLinkLooksDisabled)
{
    auto *forgot = find<QWidget>("forgotPasswordLink");
    // Read before the link is disabled, so the two samples differ only in the enabled state.
    const test::Ink enabled = test::inkOf(test::seenOnScreen(forgot));
    forgot->setEnabled(false); // as while a sign-in runs
    const test::Ink disabled = test::inkOf(test::seenOnScreen(forgot));
    EXPECT_EQ(enabled.ink, AppColors::color(AppColors::accent));
    EXPECT_EQ(disabled.ink, AppColors::color(AppColors::hint)) << disabled.ink.name().toStdString();
}

TEST_F(LoginScreenTest, TheWholeColumnFitsTheDefaultWindowInEveryLanguage)
{
    view->resize(1280, 720);
    for (const char *lang : {"en", "bn", "ar", "hi"}) {
        runTask(AppLang::instance().setLang(QLatin1String(lang)));
        QTest::qWait(30);
        auto *scroll = find<QScrollArea>("loginScroll");
        // A scroll bar maximum of 0 means that the content is no taller than the visible area.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << lang;
        QWidget *last = find<QWidget>("supportLink");
        // The edge just below the link, in window coordinates. A link 40 high at y 680 gives 720
        // and still fits, since its last pixel row is 719.
        const int bottom = last->mapTo(view.get(), QPoint(0, last->height())).y();
        EXPECT_LE(bottom, 720) << lang;
    }
}

} // namespace
} // namespace vk::test
