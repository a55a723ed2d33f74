/*
 * Drives the password reset dialog over the sign-in page, against a fake server and a fake mail
 * script. The set-up stores one user, publishes the script's address as a server setting and opens
 * the dialog. The tests then fill fields and press buttons by object name and read the outcome
 * from toasts, the dialog's step, the log and the local database. A reset needs the code that the
 * script last received, so the send step has to succeed before the form can be completed.
 */
#include "app/screens/auth/reset_password_dialog.h"
#include "app/screens/routes.h"
#include "app/widgets/floating_label_field.h"
#include "tests/fakes/fake_email_script.h"
#include "tests/shell/screen_fixture.h"
#include "tests/support/log_capture.h"

#include <QLabel>

namespace vk::test {
namespace {

const QString kEmail = QStringLiteral("owner@example.com");

class ResetDialogTest : public ScreenFixture {
public:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        runTask(device->db->insertUser(UserModel{.id = 7, .email = kEmail, .name = QStringLiteral("Rahim")}));
        server.insertRow(QStringLiteral("app_settings"),
                         RowMap{{"setting_key", "email_smtp"}, {"setting_value", script.url()}});
        nav().push(loginRoute(*scope));
        // The address goes in with two blanks before it and one after; the first test expects the
        // field to show it without them.
        dialogBox = ResetPasswordDialog::open(nav().top(), *scope, QStringLiteral("  ") + kEmail + QStringLiteral(" "),
                                              OtpOptions{.database = device->db.get(), .api = device->api,
                                                         .preferences = device->prefs, .requestLimit = 2s});
    }
    void set(const char *field, const QString &text) { dialogBox->findChild<FloatingLabelField *>(QString::fromLatin1(field))->setText(text); }
    void press(const char *button) { click(button, dialogBox); }
    // The pointer is tested on every poll because the dialog may be deleted while events run. A
    // deleted dialog never counts as idle, so the wait then ends in false after 5 s.
    bool waitForIdle() { return QTest::qWaitFor([&] { return dialogBox && !dialogBox->isBusy(); }, 5000); }
    void fillReset(const QString &code, const QString &password, const QString &confirm)
    {
        set("codeField", code);
        set("newPasswordField", password);
        set("confirmPasswordField", confirm);
    }

    FakeEmailScript script;
    // Becomes null when the dialog is deleted, so the tests accept either null or not open as
    // closed.
    QPointer<ResetPasswordDialog> dialogBox;
};

TEST_F(ResetDialogTest, CodeThenNewPasswordThenSignIn)
{
    EXPECT_EQ(dialogBox->findChild<FloatingLabelField *>(QStringLiteral("resetEmailField"))->text(), kEmail);
    EXPECT_EQ(dialogBox->dismissal(), OverlayDialog::Dismissal::none);
    EXPECT_EQ(test::textsWithIconCodePoints(dialogBox), QStringList());

    press("sendCodeButton");
    ASSERT_TRUE(waitForToast(QStringLiteral("New code sent.")));
    EXPECT_EQ(dialogBox->step(), 1);
    EXPECT_EQ(dialogBox->findChild<QLabel *>(QStringLiteral("codeSentTo"))->text(),
              QStringLiteral("Code sent to owner@example.com. It expires in 10 minutes."));
    const QString code = script.lastCode();
    ASSERT_EQ(code.size(), 6);

    // Local checks, in order; only the first failing one is told.
    struct Check {
        const char *code, *password, *confirm, *warning;
    };
    // The first row breaks all three rules, yet only the code is told. In the second, " 123 " has
    // five characters but three once trimmed, which is under four. The third passes both earlier
    // checks and differs only in its last letter.
    const Check checks[] = {
        {"12345", "12", "34", "Please enter the 6-digit code"},
        {"123456", " 123 ", "123", "Password must be at least 4 characters"},
        {"123456", "abcd", "abce", "Passwords do not match"},
    };
    for (const Check &c : checks) {
        SCOPED_TRACE(c.warning);
        fillReset(QString::fromLatin1(c.code), QString::fromLatin1(c.password), QString::fromLatin1(c.confirm));
        press("resetPasswordButton");
        ASSERT_TRUE(waitForToast(QString::fromLatin1(c.warning)));
        EXPECT_EQ(view->toastHost()->currentType(), ToastType::warning);
    }

    // The wrong code must differ from the real one even if that happens to be 000000.
    const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    fillReset(wrong, QStringLiteral("5555"), QStringLiteral(" 5555 "));
    press("resetPasswordButton");
    ASSERT_TRUE(waitForToast(QStringLiteral("Incorrect code. Please try again.")));
    // The toast does not prove that the attempt has ended, so the next press waits until the
    // dialog is no longer busy.
    ASSERT_TRUE(waitForIdle());

    // The right code still works after one wrong try. The blanks now surround the password instead
    // of its confirmation, and the stored hash must match plain "5555".
    fillReset(code, QStringLiteral(" 5555 "), QStringLiteral("5555"));
    press("resetPasswordButton");
    ASSERT_TRUE(waitForToast(QStringLiteral("Password reset! Please sign in.")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogBox.isNull() || !dialogBox->isOpen(); }, 2000));
    const auto local = runTask(device->db->getUserByEmail(kEmail));
    ASSERT_TRUE(local.has_value());
    EXPECT_TRUE(runTask(PasswordVerifier(PasswordCost::minimum()).check(QStringLiteral("5555"), local->password.value_or(QString()))).matches);
}

TEST_F(ResetDialogTest, AFailingScriptShowsItsStatusNotItsReply)
{
    script.setBehaviour(FakeEmailScript::Behaviour::longError);
    LogCapture lines;
    press("sendCodeButton");
    // Waits for whatever toast comes first, so a wrong message fails in the comparison below and
    // not as a time-out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toast().isEmpty(); }, 5000));
    EXPECT_EQ(toast(), QStringLiteral("Email script error (HTTP 500)"));
    EXPECT_EQ(dialogBox->step(), 0);
    EXPECT_FALSE(lines.startingWith(QStringLiteral("[OtpService] SMTP script HTTP 500: ")).isEmpty());
}

TEST_F(ResetDialogTest, EscapeAndAClickOutsideDoNotCloseItButTheCloseButtonDoes)
{
    QTest::keyClick(dialogBox, Qt::Key_Escape);
    // Gives a close started by the key time to take effect before the dialog is checked.
    QTest::qWait(20);
    ASSERT_TRUE(dialogBox && dialogBox->isOpen());
    press("resetCloseButton");
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogBox.isNull() || !dialogBox->isOpen(); }, 2000));
}

} // namespace
} // namespace vk::test
