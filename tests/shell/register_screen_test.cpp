/*
 * Drives the registration page from the login page's sign-up link to the dashboard. The fixture
 * waits until the currencies have loaded, since the dial code, both currency rows and the pickers
 * depend on them. The tests then fill the four fields, choose rows through openPicker and pick,
 * and check errors, toasts or the stored user. The last ones measure the layout and the drawn
 * text, including Arabic, where codes must not be reordered.
 */
#include "app/screens/auth/register_screen.h"
#include "app/screens/routes.h"
#include "app/screens/shared/picker_dialog.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/floating_label_field.h"
#include "tests/shell/screen_fixture.h"
#include "tests/support/drawn_text.h"

#include <QApplication>
#include <QLabel>
#include <QListView>

namespace vk::test {
namespace {

class RegisterScreenTest : public ScreenFixture {
public:
    // Reaches the page through the link, as a user does, so login lies beneath it on the stack.
    // The currencies arrive after the page is shown; a test that began earlier could open an empty
    // picker. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ScreenFixture::SetUp();
        nav().push(loginRoute(*scope));
        click("signUpLink");
        ASSERT_TRUE(waitForTop("registerScreen"));
        screen = qobject_cast<RegisterScreen *>(nav().top());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->currencies().isEmpty(); }, 5000));
    }
    void fill(const QString &name, const QString &email, const QString &mobile, const QString &pin)
    {
        type("nameField", name);
        type("emailField", email);
        type("mobileField", mobile);
        type("pinField", pin);
    }
    QString error(const char *field) const { return find<FloatingLabelField>(field)->errorText(); }
    // Gives null when the dialog did not open or is of another type. It uses EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    PickerDialog *openPicker(const char *row, const char *name)
    {
        click(row);
        EXPECT_TRUE(waitForDialog(name));
        return qobject_cast<PickerDialog *>(dialog(name));
    }
    // Takes the first row left by the query, so the query must put the wanted entry on top. The
    // picker must not be null. A failed ASSERT leaves only this helper, not the calling test.
    void pick(PickerDialog *picker, const QString &query)
    {
        QTest::keyClicks(picker->searchField(), query);
        ASSERT_GE(picker->rowCount(), 1);
        picker->pickRow(0);
        QTest::qWait(20);
    }

    // Becomes null by itself if the page is deleted, which a raw pointer would not.
    QPointer<RegisterScreen> screen;
};

TEST_F(RegisterScreenTest, FieldChecksReportUnderTheFieldsAndSendNothing)
{
    // The first four values are typed, the other four are the errors expected under the same
    // fields; an empty one means no error.
    struct Case {
        const char *name, *email, *mobile, *pin;
        const char *nameError, *emailError, *mobileError, *pinError;
    };
    // Spaces around an email are accepted, but spaces alone are no name or phone number. The PIN
    // needs four digits, not four characters: 12a4 and a space followed by 123 both have only
    // three.
    const Case cases[] = {
        {"", "", "", "", "Please enter your name", "Please enter a valid email", "Please enter phone number",
         "Password must be 4 digits"},
        {"  ", "no-at-sign", "   ", "123", "Please enter your name", "Please enter a valid email",
         "Please enter phone number", "Password must be 4 digits"},
        {"Rahim", " a@b.c ", "1711", "12a4", "", "", "", "Password must be 4 digits"},
        {"Rahim", "a@b.c", "1711", " 123", "", "", "", "Password must be 4 digits"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pin);
        fill(QString::fromUtf8(c.name), QString::fromUtf8(c.email), QString::fromUtf8(c.mobile), QString::fromUtf8(c.pin));
        click("registerButton");
        QTest::qWait(20);
        EXPECT_EQ(error("nameField"), QString::fromUtf8(c.nameError));
        EXPECT_EQ(error("emailField"), QString::fromUtf8(c.emailError));
        EXPECT_EQ(error("mobileField"), QString::fromUtf8(c.mobileError));
        EXPECT_EQ(error("pinField"), QString::fromUtf8(c.pinError));
    }
    // A fifth digit is not taken.
    type("pinField", QStringLiteral("00001"));
    EXPECT_EQ(find<FloatingLabelField>("pinField")->text(), QStringLiteral("0000"));
    // Only the creation of a user row is counted, so requests of other kinds do not matter here.
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateRows"), QStringLiteral("users")), 0);
}

TEST_F(RegisterScreenTest, ThePrimaryCurrencyBringsItsDialCodeAndTheSecondNever)
{
    // The state before any choice: currency 16 with its code +880, and 209 as the second currency.
    EXPECT_EQ(screen->dialCode(), QStringLiteral("+880"));
    EXPECT_EQ(screen->primaryCurrencyId(), 16);
    EXPECT_EQ(screen->secondCurrencyId(), 209);
    EXPECT_EQ(test::textsWithIconCodePoints(screen), QStringList());

    PickerDialog *picker = openPicker("primaryCurrencyRow", "primaryCurrencyPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(test::textsWithIconCodePoints(picker), QStringList());
    pick(picker, QStringLiteral("eur"));
    EXPECT_EQ(screen->dialCode(), QStringLiteral("+880")); // the euro has no dial code
    pick(openPicker("primaryCurrencyRow", "primaryCurrencyPicker"), QStringLiteral("inr"));
    EXPECT_EQ(screen->dialCode(), QStringLiteral("+91"));
    // As the primary currency the pound would bring +44, so an unchanged +91 shows that the second
    // currency has no say in the dial code.
    pick(openPicker("secondCurrencyRow", "secondCurrencyPicker"), QStringLiteral("gbp"));
    EXPECT_EQ(screen->dialCode(), QStringLiteral("+91"));

    PickerDialog *dial = openPicker("dialCodeButton", "dialCodePicker");
    QTest::keyClicks(dial->searchField(), QStringLiteral("zzzz"));
    EXPECT_EQ(dial->rowCount(), 0);
    EXPECT_TRUE(dial->emptyLabel()->isVisible());
    EXPECT_EQ(dial->emptyLabel()->text(), QStringLiteral("No countries match your search"));
    // Typed keys are added to the text already there; without clearing, the query would be zzzzBD.
    dial->searchField()->clear();
    QTest::keyClicks(dial->searchField(), QStringLiteral("BD"));
    ASSERT_EQ(dial->rowCount(), 1);
    dial->pickRow(0);
    QTest::qWait(20);
    // A code chosen in its own picker replaces the +91 that came with the rupee.
    EXPECT_EQ(screen->dialCode(), QStringLiteral("+880"));

    // Closing without a choice changes nothing.
    dial = openPicker("dialCodeButton", "dialCodePicker");
    dial->dismiss();
    QTest::qWait(20);
    EXPECT_EQ(screen->dialCode(), QStringLiteral("+880"));
}

TEST_F(RegisterScreenTest, FailedRegistrationsToastAndKeepThePage)
{
    struct Case {
        const char *name;
        std::function<void(RegisterScreenTest &)> arrange;
        const char *toast;
    };
    // The order matters, as each case builds on the one before. The first cuts the connection, and
    // the second restores it and stores the user on the device. The third clears the device, so
    // that the check there passes and the one on the server is reached. The server's row has NEW
    // in capitals, so the emails must match regardless of case.
    const Case cases[] = {
        {"offline", [](RegisterScreenTest &t) { t.device->net->set({ConnectionKind::None}); },
         "Internet connection required for initial signup."},
        {"on this device",
         [](RegisterScreenTest &t) {
             t.device->net->set({ConnectionKind::Wifi});
             runTask(t.device->db->insertUser(UserModel{.id = 5, .email = QStringLiteral("new@example.com")}));
         },
         "An account with this email already exists on this device."},
        {"on the server",
         [](RegisterScreenTest &t) {
             runTask(t.device->db->clearDeviceCache());
             t.fakeServer().insertRow(QStringLiteral("users"), RowMap{{"uuid", newUuid()}, {"email", "NEW@example.com"}});
         },
         "An account with this email already exists."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the toast of the previous case before the next attempt.
        view->toastHost()->hideCurrent();
        c.arrange(*this);
        fill(QStringLiteral("Rahim"), QStringLiteral("new@example.com"), QStringLiteral("1711000000"), QStringLiteral("4821"));
        click("registerButton");
        ASSERT_TRUE(waitForToast(QString::fromUtf8(c.toast))) << toast().toStdString();
        EXPECT_EQ(topName(), QStringLiteral("registerScreen"));
        EXPECT_EQ(find<FloatingLabelField>("nameField")->text(), QStringLiteral("Rahim"));
    }
}

TEST_F(RegisterScreenTest, SuccessEndsOnTheDashboardWithNothingBeneath)
{
    // The pound sets the dial code to +44, which comes back in the stored phone number below.
    pick(openPicker("primaryCurrencyRow", "primaryCurrencyPicker"), QStringLiteral("gbp"));
    fill(QStringLiteral("Rahim Traders"), QStringLiteral(" new@example.com "), QStringLiteral("  7700 900123  "), QStringLiteral("4821"));
    click("registerButton");
    ASSERT_TRUE(waitForDialog("restorePrompt"));
    // A new account is greeted with "Welcome", not "Welcome back", and is asked about an existing
    // backup.
    EXPECT_EQ(dialog("restorePrompt")->findChild<QLabel *>(QStringLiteral("restoreMessage"))->text(),
              QStringLiteral("Welcome Rahim Traders!\nWould you like to check for any existing saved backup in the cloud?"));
    click("skipRestoreButton", dialog("restorePrompt"));
    ASSERT_TRUE(waitForDialog("skipRestoreDialog"));
    click("confirmButton", dialog("skipRestoreDialog"));
    ASSERT_TRUE(waitForTop("dashboardScreen"));
    EXPECT_EQ(nav().depth(), 1);

    const auto user = scope->auth().currentUser();
    ASSERT_TRUE(user.has_value());
    // The dial code, one space and the trimmed number: the outer spaces are gone, the one inside
    // stays.
    EXPECT_EQ(user->mobile, QStringLiteral("+44 7700 900123"));
    EXPECT_EQ(user->email, QStringLiteral("new@example.com"));
    // The second currency was never touched, so it keeps its starting value.
    EXPECT_EQ(user->secendCurrencyId, 209);
    // The PIN must not be kept as it was typed.
    EXPECT_NE(user->password.value_or(QString()), QStringLiteral("4821"));
}

TEST_F(RegisterScreenTest, PickersOpenWithTheFocusOnTheirSearchAndRowsSayTheirCode)
{
    // Typed at once, the keys reach the search; Enter picks the first row shown.
    click("dialCodeButton");
    ASSERT_TRUE(waitForDialog("dialCodePicker"));
    auto *dial = qobject_cast<PickerDialog *>(dialog("dialCodePicker"));
    EXPECT_EQ(QApplication::focusWidget(), dial->searchField());
    // The keys go to whatever widget has the focus, not to the search field by name, so they
    // arrive only if the focus is right.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("880"));
    EXPECT_EQ(dial->searchField()->text(), QStringLiteral("880"));
    auto *list = dial->findChild<QListView *>(QStringLiteral("pickerList"));
    ASSERT_GE(dial->rowCount(), 1);
    // The text offered to screen readers for the first row has to begin with the dial code,
    // followed by a comma.
    const QString spoken = list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(spoken.startsWith(QStringLiteral("+880, "))) << spoken.toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Polls until the lookup finds no such dialog, as closing may take a few turns of the event
    // loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog("dialCodePicker") == nullptr; }, 2000));
    EXPECT_EQ(screen->dialCode(), QStringLiteral("+880"));

    click("primaryCurrencyRow");
    ASSERT_TRUE(waitForDialog("primaryCurrencyPicker"));
    auto *currency = qobject_cast<PickerDialog *>(dialog("primaryCurrencyPicker"));
    EXPECT_EQ(QApplication::focusWidget(), currency->searchField());
    currency->dismiss();
}

TEST_F(RegisterScreenTest, TheDialCodeBoxLinesUpWithThePhoneField)
{
    // Checked at a phone's width and at the default window size, as the form may be laid out
    // differently in each.
    for (const QSize size : {QSize(420, 780), QSize(1280, 720)}) {
        view->resize(size);
        QTest::qWait(20);
        QWidget *dial = find<QWidget>("dialCodeButton");
        QWidget *phone = find<QWidget>("mobileField");
        // Both tops are mapped into the window, so they can be compared whatever parents the two
        // widgets have. With the field at y 300 its outline starts at 308, and the button must
        // then cover 308 to 364.
        const int dialTop = dial->mapTo(view.get(), QPoint(0, 0)).y();
        // The field's outline: 8 below its top, 56 high.
        const int outlineTop = phone->mapTo(view.get(), QPoint(0, 8)).y();
        EXPECT_EQ(dialTop, outlineTop);
        EXPECT_EQ(dial->height(), 56);
    }
}

TEST_F(RegisterScreenTest, ALongPickerTitleEndsInAnEllipsisAtPhoneWidth)
{
    view->resize(420, 780);
    PickerDialog::Options options;
    options.icon = 0xe227;
    options.title = QStringLiteral("Select Primary Currency and the Secondary Currency Too");
    // No rows are needed, as only the title is examined.
    options.rows = [](const QString &) { return QList<PickerRow>{}; };
    auto *picker = new PickerDialog(view.get(), std::move(options));
    picker->open();
    QTest::qWait(20);
    auto *title = picker->findChild<ElidedLabel *>(QStringLiteral("pickerTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isElided());
    // U+2026 is the single ellipsis character. If there were no lines, value(0) would give an
    // empty string and the check would fail without reading out of range.
    EXPECT_TRUE(title->displayedLines().value(0).endsWith(QChar(0x2026)));
    EXPECT_LE(title->geometry().right(), picker->panel()->contentsRect().right());
    picker->dismiss();
}

// In Arabic a dial code or a symbol such as "A$" keeps its own order, on the button and
// in the pickers' chips, and a row's name stands next to its chip.
TEST_F(RegisterScreenTest, CodesKeepTheirOrderAndNamesStandByTheirChipsInArabic)
{
    runTask(scope->lang().setLang(QStringLiteral("ar")));
    view->resize(420, 780);
    QTest::qWait(20);
    ASSERT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    {
        auto *button = find<QWidget>("dialCodeButton");
        // Records the text as it is painted, in the order seen on screen. Without protection,
        // right-to-left layout would move the plus sign and show 880+.
        TextRecorder drawn(button->size());
        drawn.record(button);
        EXPECT_TRUE(drawn.visualText().contains(QStringLiteral("+880"))) << drawn.visualText().toStdString();
    }
    // Each row opens a picker, types a query that should leave the wanted entry first, and names
    // two pieces of text expected side by side. The first two use the same picker, so it has to be
    // gone before it is opened again.
    const struct {
        const char *opener, *picker, *query;
        QString chip, name; // the name's word next to the chip
    } rows[] = {
        {"dialCodeButton", "dialCodePicker", "bangladesh", QStringLiteral("+880"), QStringLiteral("Bangladesh")},
        {"dialCodeButton", "dialCodePicker", "afghanistan", QStringLiteral("+93"), QStringLiteral("Afghanistan")},
        {"primaryCurrencyRow", "primaryCurrencyPicker", "australian", QStringLiteral("A$"), QStringLiteral("(AUD)")},
        {"secondCurrencyRow", "secondCurrencyPicker", "brazilian", QStringLiteral("R$"), QStringLiteral("(BRL)")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.query);
        PickerDialog *picker = openPicker(row.opener, row.picker);
        ASSERT_NE(picker, nullptr);
        QTest::keyClicks(picker->searchField(), QString::fromLatin1(row.query));
        ASSERT_GE(picker->rowCount(), 1);
        QListView *list = picker->listView();
        // The row's rectangle is in viewport coordinates, and so is the recording made from the
        // viewport below, which lets the two be compared directly.
        const QRect first = list->visualRect(list->model()->index(0, 0));
        TextRecorder drawn(list->viewport()->size());
        drawn.record(list->viewport());
        // Searches for the last two characters only: 80 for +880, 93 for +93, and the whole symbol
        // for A$.
        const QRectF chip = drawn.boxOf(row.chip.right(2));
        const QRectF name = drawn.boxOf(row.name);
        ASSERT_FALSE(chip.isNull());
        ASSERT_FALSE(name.isNull());
        // Looks only at the height of the chip, so text from other rows cannot satisfy the check,
        // and asks for the full code in its proper order.
        EXPECT_TRUE(drawn.visualText(chip.top(), chip.bottom()).contains(row.chip))
            << drawn.visualText(chip.top(), chip.bottom()).toStdString();
        // The chip at the right, the name just before it.
        EXPECT_GT(chip.center().x(), first.center().x());
        EXPECT_LT(name.right(), chip.left());
        // Being left of the chip is not enough, as a name at the far edge would be too. A name
        // ending at 280 beside a chip starting at 300 leaves 20 and passes.
        EXPECT_LT(chip.left() - name.right(), 32) << "name " << name.right() << " chip " << chip.left();
        picker->dismiss();
        // Lets the picker finish closing, so that the next round does not find the old dialog
        // under the same name.
        QTest::qWait(20);
    }
}

} // namespace
} // namespace vk::test
