/*
 * Works the profile screen through its buttons, fields and keys, then compares the toast, the open
 * dialogs, the stored user row and the rows pushed to the server. Many tests run a table of cases
 * against one open screen or dialog, so a case starts from what the one before it left behind. The
 * last toast is hidden before the next action, since its text could otherwise be taken for the new
 * answer. Saving runs as a task, so tests wait for its toast before they read the stored row.
 */
#include "app/screens/shared/picker_dialog.h"
#include "app/screens/shared/screen_kit.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/business_logo.h"
#include "app/widgets/custom_logo_store.h"
#include "app/widgets/floating_label_field.h"
#include "tests/support/drawn_text.h"
#include "tests/profile/profile_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace vk::test {
namespace {

const QString kUpdated = QStringLiteral("Profile updated successfully!");
const QString kEnterPin = QStringLiteral("Please enter your current password");
const QString kWrongPin = QStringLiteral("The current password is not correct.");
const QString kTaken = QStringLiteral("An account with this email already exists.");
// Columns of the user row that a push from this device must not carry, whatever the user edited.
const QStringList kAdminFields{QStringLiteral("role"), QStringLiteral("status"), QStringLiteral("user_plan"),
                               QStringLiteral("plan_expire")};

// Adds typing, saving and an open check for dialogs to the fixture.
class ProfileTest : public ProfileFixture {
public:
    // Types into a field of that dialog (a closed one may still be waiting for deletion).
    static void fill(OverlayDialog *d, const char *field, const QString &text)
    {
        auto *edit = d->findChild<FloatingLabelField *>(QString::fromLatin1(field))->lineEdit();
        edit->setFocus();
        edit->clear();
        // Typed key by key into the cleared field, so the dialog sees the same events as from a
        // user. An empty text leaves the field empty.
        QTest::keyClicks(edit, text);
    }
    void save(OverlayDialog *d, const char *button) { click(button, d); }
    bool isOpen(const char *name) const { return dialog(name) != nullptr; }
};

TEST_F(ProfileTest, AccountCardFollowsTheCurrentUser)
{
    open();
    struct Case {
        const char *what;
        std::optional<QString> name, mobile, address;
        QString avatar, shownName, mobileText, addressText;
    };
    // A missing name and an empty one both give the avatar U and "Offline User"; "rahim" gives a
    // capital R but is shown as written. An address of two blanks counts as missing and shows the
    // dash. Filled mobile and address texts are expected through isolated(), the name and the dash
    // without it.
    const Case cases[] = {
        {"a full profile", QStringLiteral("rahim"), QStringLiteral("+880 1711 000000"), QStringLiteral("Dhaka"),
         QStringLiteral("R"), QStringLiteral("rahim"), isolated(QStringLiteral("+880 1711 000000")),
         isolated(QStringLiteral("Dhaka"))},
        {"no name, no mobile, no address", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("U"),
         QStringLiteral("Offline User"), QStringLiteral("—"), QStringLiteral("—")},
        {"empty texts", QString(), QString(), QStringLiteral("  "), QStringLiteral("U"), QStringLiteral("Offline User"),
         QStringLiteral("—"), QStringLiteral("—")},
        {"a name in another script", QStringLiteral("ঢাকা স্টোর"), std::nullopt, std::nullopt, QStringLiteral("ঢ"),
         QStringLiteral("ঢাকা স্টোর"), QStringLiteral("—"), QStringLiteral("—")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UserModel user = owner;
        user.name = c.name;
        user.mobile = c.mobile;
        user.address = c.address;
        // The screen is already open, so the card has to follow the change of user without being
        // built again.
        scope->auth().setCurrentUser(user);
        EXPECT_EQ(find<QLabel>("profileAvatar")->text(), c.avatar);
        EXPECT_EQ(shownText("profileName"), c.shownName);
        EXPECT_EQ(shownText("profileMobileValue"), c.mobileText);
        EXPECT_EQ(shownText("profileAddressValue"), c.addressText);
        EXPECT_EQ(shownText("profileMailValue"), isolated(kOwnerEmail));
        EXPECT_EQ(find<QLabel>("profileBadge")->text(), QStringLiteral("Cloud Account"));
        EXPECT_TRUE(find<QWidget>("profileEditButton")->isVisible());
        EXPECT_TRUE(find<QWidget>("profilePasswordRow")->isVisible());
    }

    // A guest works offline: nothing of the account is edited here.
    runTask(scope->auth().continueAsGuest());
    EXPECT_EQ(find<QLabel>("profileBadge")->text(), QStringLiteral("Guest Mode (Offline)"));
    EXPECT_EQ(shownText("profileName"), QStringLiteral("Offline Store"));
    EXPECT_EQ(shownText("profileMailValue"), isolated(SyncService::guestEmail()));
    // The edit button and the password row still exist for a guest; they are only hidden, and
    // find() still returns them.
    EXPECT_FALSE(find<QWidget>("profileEditButton")->isVisible());
    EXPECT_FALSE(find<QWidget>("profilePasswordRow")->isVisible());
    EXPECT_TRUE(find<QWidget>("profileSettingsRow")->isVisible());
}

TEST_F(ProfileTest, LanguageChangeRetranslatesInPlace)
{
    auto *screen = open();
    runTask(scope->lang().setLang(QStringLiteral("ar")));
    // The switch may reach the open page only after events have run, so its direction is awaited
    // before any text is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->layoutDirection() == Qt::RightToLeft; }, 2000));
    EXPECT_EQ(find<AppTitleBar>("profileTitleBar")->title(), QStringLiteral("الملف الشخصي"));
    EXPECT_EQ(shownText("profilePrimaryCurrencyTitle"), QStringLiteral("العملة الأساسية"));
    EXPECT_EQ(find<QToolButton>("profileSignOut")->text(), QStringLiteral("تسجيل الخروج"));
    // The same screen is still on top, so the new texts came from retranslating it and not from a
    // new page.
    EXPECT_EQ(nav().top(), screen);
}

// The Edit Profile button keeps its pencil just before its label in both directions.
TEST_F(ProfileTest, ThePencilStaysBeforeItsLabel)
{
    // Built in Arabic, then switched with the page open.
    runTask(scope->lang().setLang(QStringLiteral("ar")));
    auto *screen = open();
    // The first pass looks at the page as it was built, the next two at a switch in each
    // direction.
    for (const char *code : {"ar", "en", "ar"}) {
        runTask(scope->lang().setLang(QString::fromLatin1(code)));
        // The new direction needs a turn of the event loop to move the button's contents before
        // they are drawn.
        QTest::qWait(20);
        auto *button = find<QWidget>("profileEditButton");
        TextRecorder drawn(button->size());
        drawn.record(button);
        const QRectF pencil = drawn.boxOf(QString(QChar(TextRecorder::kPicture)), true);
        QRectF label;
        // A label can be drawn in several runs, so the boxes of all runs except the picture and
        // blanks are joined into one.
        for (const DrawnRun &r : drawn.runs())
            if (r.text != QChar(TextRecorder::kPicture) && !r.text.trimmed().isEmpty())
                label = label.isNull() ? r.box : label.united(r.box);
        ASSERT_FALSE(pencil.isNull()) << code;
        ASSERT_FALSE(label.isNull()) << code;
        const bool rtl = screen->layoutDirection() == Qt::RightToLeft;
        EXPECT_EQ(rtl, QLatin1String(code) == QLatin1String("ar"));
        // The gap is measured from the pencil towards the label. Left to right, a pencil ending at
        // 26 and a label starting at 32 give 6; right to left, a pencil starting at 84 and a label
        // ending at 78 give 6 as well.
        const qreal gap = rtl ? pencil.left() - label.right() : label.left() - pencil.right();
        // A pencil that overlaps the label or sits on its wrong side gives a negative gap.
        EXPECT_GE(gap, 0) << code;
        EXPECT_LE(gap, 16) << code << ": pencil " << pencil.left() << "-" << pencil.right() << ", label "
                           << label.left() << "-" << label.right();
    }
}

TEST_F(ProfileTest, EditedProfileIsStoredAndPushedWithoutTheAdministrationsFields)
{
    open();
    auto *d = openDialog<EditProfileDialog>("profileEditButton", "editProfileDialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nameField()->text(), QStringLiteral("Rahim"));
    EXPECT_EQ(d->emailField()->text(), kOwnerEmail);
    EXPECT_FALSE(d->asksCurrentPin());
    // The name and the mobile are typed with outer blanks, which must be gone from the stored row.
    fill(d, "editNameField", QStringLiteral("  Karim Store "));
    fill(d, "editMobileField", QStringLiteral(" +880 1811 222333 "));
    fill(d, "editAddressField", QString());
    save(d, "editProfileDialogSave");
    ASSERT_TRUE(waitForToast(kUpdated));
    EXPECT_FALSE(isOpen("editProfileDialog"));

    const UserModel row = *stored();
    EXPECT_EQ(row.name, QStringLiteral("Karim Store"));
    EXPECT_EQ(row.mobile, QStringLiteral("+880 1811 222333"));
    // An emptied address is stored as an empty text and not as a missing value, since an empty
    // optional would not equal QString().
    EXPECT_EQ(row.address, QString());
    EXPECT_EQ(row.password, owner.password);
    EXPECT_EQ(shownText("profileName"), QStringLiteral("Karim Store"));
    EXPECT_TRUE(verifier.calls.isEmpty()); // the e-mail stayed: no PIN asked

    // Read right after the toast: by then the push must have reached the server.
    const auto pushes = userPushes();
    ASSERT_FALSE(pushes.isEmpty());
    EXPECT_EQ(pushes.last().value(QStringLiteral("name")), QStringLiteral("Karim Store"));
    for (const auto &push : pushes)
        for (const QString &field : kAdminFields)
            EXPECT_FALSE(push.contains(field)) << field.toStdString();
}

TEST_F(ProfileTest, InputIsCheckedBeforeAnythingIsWritten)
{
    open();
    auto *d = openDialog<EditProfileDialog>("profileEditButton", "editProfileDialog");
    struct Case {
        QString name, email, warning;
    };
    // The first case has a bad name and a bad e-mail but gets only the name warning, so the name
    // is checked first. An e-mail of blanks is refused like a malformed one.
    const Case cases[] = {
        {QStringLiteral("   "), QStringLiteral("not-an-address"), QStringLiteral("Please enter full name")},
        {QStringLiteral("Karim"), QStringLiteral("not-an-address"), QStringLiteral("Please enter a valid email")},
        {QStringLiteral("Karim"), QStringLiteral("  "), QStringLiteral("Please enter a valid email")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warning.toStdString());
        // Two cases in a row expect the same warning, so one left over from the first would let
        // the second pass.
        view->toastHost()->hideCurrent();
        fill(d, "editNameField", c.name);
        fill(d, "editEmailField", c.email);
        save(d, "editProfileDialogSave");
        // Read without waiting: the warning has to be there as soon as the click returns, before
        // any task runs on.
        EXPECT_EQ(toast(), c.warning);
        EXPECT_TRUE(isOpen("editProfileDialog"));
    }
    // Compares the whole row, so a refused save that changed some other field would show too.
    EXPECT_EQ(*stored(), owner);
    EXPECT_TRUE(userPushes().isEmpty());
    EXPECT_TRUE(verifier.calls.isEmpty());
}

TEST_F(ProfileTest, NewEmailNeedsTheCurrentPin)
{
    open();
    auto *d = openDialog<EditProfileDialog>("profileEditButton", "editProfileDialog");
    // Outer blanks do not make it a new address either.
    fill(d, "editEmailField", QStringLiteral(" OWNER@example.com "));
    EXPECT_FALSE(d->asksCurrentPin()); // letter case only: the same account
    fill(d, "editEmailField", QStringLiteral("new.owner@example.com"));
    EXPECT_TRUE(d->asksCurrentPin());

    struct Case {
        QString pin, toastText;
        bool saved;
    };
    // The case that saves must come last, because it closes the dialog the other cases type into.
    const Case cases[] = {
        {QString(), kEnterPin, false},
        {QStringLiteral("1111"), kWrongPin, false},
        {kPin, kUpdated, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.toastText.toStdString());
        view->toastHost()->hideCurrent();
        fill(d, "currentPinField", c.pin);
        save(d, "editProfileDialogSave");
        ASSERT_TRUE(waitForToast(c.toastText));
        EXPECT_EQ(isOpen("editProfileDialog"), !c.saved);
        EXPECT_EQ(stored()->email, c.saved ? QStringLiteral("new.owner@example.com") : kOwnerEmail);
    }
    // Checked against the stored verifier, never against a text of the screen.
    ASSERT_EQ(verifier.calls.size(), 2);
    // Three saves led to two calls, as the empty PIN is refused before any check. The first call
    // is therefore the wrong PIN 1111, together with the password text from the owner's row.
    EXPECT_EQ(verifier.calls[0], std::make_pair(QStringLiteral("1111"), *owner.password));
    EXPECT_EQ(userPushes().last().value(QStringLiteral("email")), QStringLiteral("new.owner@example.com"));
}

TEST_F(ProfileTest, EmailOfAnotherAccountIsRefused)
{
    // This address is known to the server only, so the device has to ask there to refuse it.
    server.insertRow(QStringLiteral("users"), RowMap{{QStringLiteral("id"), qint64(100050)},
                                                     {QStringLiteral("uuid"), newUuid()},
                                                     {QStringLiteral("email"), QStringLiteral("taken@example.com")}});
    // This one exists only in the device's own database, under user 300.
    runTask(device->db->insertUser(UserModel{.id = 300, .email = QStringLiteral("local@example.com")}));
    open();
    auto *d = openDialog<EditProfileDialog>("profileEditButton", "editProfileDialog");
    for (const QString &email : {QStringLiteral("taken@example.com"), QStringLiteral("Local@Example.com")}) {
        SCOPED_TRACE(email.toStdString());
        view->toastHost()->hideCurrent();
        fill(d, "editEmailField", email);
        fill(d, "currentPinField", kPin);
        save(d, "editProfileDialogSave");
        ASSERT_TRUE(waitForToast(kTaken));
        EXPECT_TRUE(isOpen("editProfileDialog"));
        // A refusal has to end the busy state, or the user could not correct the address and save
        // again.
        EXPECT_FALSE(d->saveButton()->isBusy());
        EXPECT_EQ(stored()->email, kOwnerEmail);
        // The signed-in user in memory must keep the old address along with the row.
        EXPECT_EQ(scope->auth().currentUser()->email, kOwnerEmail);
    }
}

TEST_F(ProfileTest, UnreachableServerStoresTheChangeAndQueuesThePush)
{
    enum class Net { serverDown, deviceOffline };
    for (const Net net : {Net::serverDown, Net::deviceOffline}) {
        SCOPED_TRACE(net == Net::serverDown ? "server answers 502" : "device offline");
        const QString email = net == Net::serverDown ? QStringLiteral("first@example.com") : QStringLiteral("second@example.com");
        if (net == Net::serverDown)
            server.addFault(QString(), QString(), FakeFault::httpStatus(502));
        else
            device->net->set({ConnectionKind::None});
        // Rows sent in the first pass must not count as pushes of the second.
        server.clearJournal();
        view->toastHost()->hideCurrent();
        // The page and dialog of the first pass may still wait for deletion under the same object
        // names, and the lookups below have to find the new ones.
        flushDeletes();
        open();
        auto *d = openDialog<EditProfileDialog>("profileEditButton", "editProfileDialog");
        fill(d, "editEmailField", email);
        fill(d, "currentPinField", kPin);
        save(d, "editProfileDialogSave");
        ASSERT_TRUE(waitForToast(kUpdated));
        EXPECT_EQ(stored()->email, email);
        // The user's id kept in the preferences marks the push as still to be done. It must be
        // there although the user was already told that the profile is updated.
        EXPECT_EQ(device->prefs->getInt(QStringLiteral("pending_profile_user_id")), kUser);

        // Back online, the queued push goes out with the user's own fields only.
        server.clearFaults();
        device->net->set({ConnectionKind::Wifi});
        // Only a push that succeeds may report true and clear the mark.
        ASSERT_TRUE(runTask(device->sync->syncProfileNow(kUser)));
        EXPECT_FALSE(device->prefs->contains(QStringLiteral("pending_profile_user_id")));
        const auto pushes = userPushes();
        ASSERT_FALSE(pushes.isEmpty());
        EXPECT_EQ(pushes.last().value(QStringLiteral("email")), email);
        for (const QString &field : kAdminFields)
            EXPECT_FALSE(pushes.last().contains(field)) << field.toStdString();
        // Leaves the page so that the second pass opens a fresh screen.
        nav().pop();
    }
}

TEST_F(ProfileTest, PinChangeChecksTheCurrentPinWithTheStoredVerifier)
{
    // The real verifier: it reads the cost from the stored text.
    open({.checkPin = {}});
    auto *d = openDialog<ChangePasswordDialog>("profilePasswordRow", "changePasswordDialog");
    struct Case {
        QString current, fresh, confirm, toastText;
    };
    // The first four cases give the right current PIN with a bad new one, the last two a good new
    // PIN with a missing or wrong current one. Length is counted without outer blanks: " 123 " has
    // five characters but counts as three, below the minimum of 4. A new PIN of two blanks counts
    // as none.
    const Case cases[] = {
        {kPin, QStringLiteral("  "), QString(), QStringLiteral("Please enter a new password")},
        {kPin, QStringLiteral("123"), QStringLiteral("123"), QStringLiteral("Password must be at least 4 characters")},
        {kPin, QStringLiteral(" 123 "), QStringLiteral(" 123 "), QStringLiteral("Password must be at least 4 characters")},
        {kPin, QStringLiteral("7315"), QStringLiteral("7316"), QStringLiteral("Passwords do not match")},
        {QString(), QStringLiteral("7315"), QStringLiteral("7315"), kEnterPin},
        {QStringLiteral("4822"), QStringLiteral("7315"), QStringLiteral("7315"), kWrongPin},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.toastText.toStdString());
        view->toastHost()->hideCurrent();
        // The dialog stays open after each refusal, so all three fields are filled again and
        // nothing is carried over from the case before.
        fill(d, "currentPinField", c.current);
        fill(d, "newPasswordField", c.fresh);
        fill(d, "confirmPasswordField", c.confirm);
        save(d, "changePasswordDialogSave");
        ASSERT_TRUE(waitForToast(c.toastText));
        EXPECT_TRUE(isOpen("changePasswordDialog"));
        EXPECT_EQ(stored()->password, owner.password);
    }

    fill(d, "currentPinField", kPin);
    // The new PIN has outer blanks and its confirmation has none, yet they must match: both are
    // compared trimmed.
    fill(d, "newPasswordField", QStringLiteral(" 7315 "));
    fill(d, "confirmPasswordField", QStringLiteral("7315"));
    save(d, "changePasswordDialogSave");
    ASSERT_TRUE(waitForToast(QStringLiteral("Password changed successfully!")));
    EXPECT_FALSE(isOpen("changePasswordDialog"));
    const UserModel row = *stored();
    // The PIN change must leave the other fields of the row as they were.
    EXPECT_EQ(row.name, owner.name);
    EXPECT_EQ(row.email, owner.email);
    const PasswordVerifier check(PasswordCost::minimum());
    // The row holds a text made from the PIN, not the PIN itself, so it is tested by checking PINs
    // against it: 7315 has to match and the old one no longer.
    EXPECT_TRUE(runTask(check.check(QStringLiteral("7315"), row.password.value_or(QString()))).matches);
    EXPECT_FALSE(runTask(check.check(kPin, row.password.value_or(QString()))).matches);
}

TEST_F(ProfileTest, OneSaveAtATimeAndNoneWithoutAnOwner)
{
    // Holds the first save inside its PIN check for 300 ms, long enough to try a second one.
    verifier.delay = 300ms;
    open();
    auto *d = openDialog<EditProfileDialog>("profileEditButton", "editProfileDialog");
    fill(d, "editEmailField", QStringLiteral("new.owner@example.com"));
    fill(d, "currentPinField", kPin);
    save(d, "editProfileDialogSave");
    // The dialog has to be busy as soon as the click returns; a gap here would let a second press
    // through.
    EXPECT_TRUE(d->isBusy());
    EXPECT_FALSE(d->saveButton()->isEnabled());
    // Enter in a field while the first save waits starts no second one.
    QTest::keyClick(d->currentPinField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitForToast(kUpdated));
    EXPECT_EQ(verifier.calls.size(), 1);
    // A second push could still be on its way when the toast shows, so the sync has to come to
    // rest before the rows are counted.
    waitFor([this] { return device->sync->activeOperations() == 0; });
    EXPECT_EQ(userPushes().size(), 1);

    // A user without an id owns nothing: no row is written for a made-up one.
    UserModel nobody = *scope->auth().currentUser();
    nobody.id.reset();
    scope->auth().setCurrentUser(nobody);
    server.clearJournal();
    const UserModel before = *stored();
    // The first save closed its dialog, so a new one is opened for the user without an id. Only
    // the name changes below, which needs no PIN.
    d = openDialog<EditProfileDialog>("profileEditButton", "editProfileDialog");
    fill(d, "editNameField", QStringLiteral("Somebody"));
    save(d, "editProfileDialogSave");
    EXPECT_EQ(toast(), QStringLiteral("Please sign in to save changes."));
    EXPECT_TRUE(isOpen("editProfileDialog"));
    EXPECT_EQ(*stored(), before);
    EXPECT_TRUE(userPushes().isEmpty());
}

TEST_F(ProfileTest, CurrencyPickerSearchesAndStoresTheChoice)
{
    open();
    const QList<CurrencyModel> all = scope->currencies().currencies();
    const auto byCode = [&](const char *code) {
        for (const CurrencyModel &c : all)
            if (c.currencyCode == QLatin1String(code))
                return c;
        // An unknown code gives an empty model, which the id checks below turn into an early stop.
        return CurrencyModel{};
    };
    const CurrencyModel usd = byCode("USD");
    const CurrencyModel inr = byCode("INR");
    ASSERT_GT(usd.id, 0);
    ASSERT_GT(inr.id, 0);

    auto *picker = openDialog<PickerDialog>("profilePrimaryCurrency", "profileCurrencyPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->rowCount(), all.size());
    // The USD row has to be found by its code, by its country and by "DOLLAR", in small or capital
    // letters.
    for (const QString &query : {QStringLiteral("usd"), QStringLiteral("united states"), QStringLiteral("DOLLAR")}) {
        SCOPED_TRACE(query.toStdString());
        picker->searchField()->setText(query);
        QStringList titles;
        for (int i = 0; i < picker->rowCount(); ++i)
            titles << picker->rowTitle(i);
        EXPECT_TRUE(titles.contains(usd.countryName + QStringLiteral(" (USD)"))) << titles.join(u'|').toStdString();
    }
    picker->searchField()->clear();
    // Clearing the search must bring back the full list, not just the rows of the last query.
    EXPECT_EQ(picker->rowCount(), all.size());
    picker->searchField()->setText(QStringLiteral("usd"));
    // The query may leave other rows as well, so the row is picked by the code at the end of its
    // title.
    for (int i = 0; i < picker->rowCount(); ++i)
        if (picker->rowTitle(i).endsWith(QLatin1String("(USD)")))
            picker->pickRow(i);
    // The choice is written after the pick returns, so the row is polled for up to 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored()->primaryCurrencyId == usd.id; }, 5000));
    EXPECT_EQ(scope->currencies().primaryCurrency()->id, usd.id);
    // The second currency is still the 207 loaded by the fixture: choosing the primary one must
    // not touch it.
    EXPECT_EQ(stored()->secendCurrencyId, 207);
    EXPECT_TRUE(shownText("profilePrimaryCurrencySubtitle").contains(QLatin1String("USD")));

    picker = openDialog<PickerDialog>("profileSecondCurrency", "profileCurrencyPicker");
    picker->searchField()->setText(QStringLiteral("inr"));
    // Row 0 is picked without looking at its title, so INR has to be the only match.
    ASSERT_EQ(picker->rowCount(), 1);
    picker->pickRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored()->secendCurrencyId == inr.id; }, 5000));
    EXPECT_EQ(stored()->primaryCurrencyId, usd.id);
    EXPECT_EQ(scope->currencies().secendCurrency()->id, inr.id);
}

TEST_F(ProfileTest, BusinessLogoIsStoredAndRemoved)
{
    auto files = std::make_shared<FakeFileSelector>();
    // Puts the fake selector in place before the screen opens, for as long as this test runs.
    ScopedProvide<FileSelector> provideFiles(files);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    QFile png(picture);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // The logo is compared byte for byte with the file, so it has to be stored as picked and not
    // encoded anew.
    const QByteArray bytes = png.readAll();
    auto *screen = open();
    const auto storedLogo = [] { return runTask(CustomLogoStore::loadBytes()); };

    struct Step {
        const char *what;
        const char *button;
        // No value stands for a cancelled selection; the steps with the default button do not use
        // it.
        std::optional<QString> answer;
        QString toastText;
        std::optional<QByteArray> logo;
    };
    // The steps build on each other. Picking a folder fails and must leave the picture from the
    // step before, and removing a logo that is already gone still reports success.
    const Step steps[] = {
        {"cancelled", "profileUploadLogo", std::nullopt, QString(), std::nullopt},
        {"a picture", "profileUploadLogo", picture, QStringLiteral("Logo uploaded successfully!"), bytes},
        {"a folder, not a file", "profileUploadLogo", dir.path(), QStringLiteral("Failed to pick logo image."), bytes},
        {"removed", "profileDefaultLogo", std::nullopt, QStringLiteral("Default logo restored."), std::nullopt},
        {"removed again", "profileDefaultLogo", std::nullopt, QStringLiteral("Default logo restored."), std::nullopt},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        view->toastHost()->hideCurrent();
        // The answer has to be ready before the click that asks for it.
        if (QLatin1String(s.button) == QLatin1String("profileUploadLogo"))
            files->answer(s.answer);
        click(s.button);
        if (s.toastText.isEmpty()) {
            // Cancelling shows no toast, so there is nothing to wait for; 50 ms give an unwanted
            // one time to appear.
            QTest::qWait(50);
            EXPECT_EQ(toast(), QString());
        } else {
            ASSERT_TRUE(waitForToast(s.toastText));
        }
        EXPECT_EQ(storedLogo(), s.logo);
        // The preview on the open screen has to follow the stored logo, though it may do so a
        // little later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->logoPreview()->showsCustomLogo() == s.logo.has_value(); }, 2000));
    }
    ASSERT_FALSE(files->openRequests.isEmpty());
    // The lists are compared in order, so moving an extension fails here as well as dropping one.
    EXPECT_EQ(files->openRequests.first().types.first().extensions,
              (QStringList{"jpg", "jpeg", "png", "bmp", "webp", "gif", "tif", "tiff", "apng"}));
}

TEST_F(ProfileTest, KeyboardSettingsAndSignOut)
{
    auto *settings = new QWidget;
    settings->setObjectName(QStringLiteral("settingsPage"));
    // The screen gets its settings page from this function, so the test can recognise its own
    // widget on top later.
    open({.settingsPage = [settings] { return settings; }});

    // Tab walks the screen in reading order.
    find<QWidget>("backButton")->setFocus();
    // The start and eight Tabs give nine names. Each key goes to the widget that has the focus at
    // that moment, so one wrong stop shifts all names after it.
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(walked, (QStringList{"backButton", "profileSignOut", "profileEditButton", "profilePrimaryCurrency",
                                   "profileSecondCurrency", "profileUploadLogo", "profileDefaultLogo",
                                   "profileSettingsRow", "profilePasswordRow"}));

    // Enter on the screen opens the profile editor; Escape closes it.
    find<QWidget>("profileScreen")->setFocus();
    QTest::keyClick(find<QWidget>("profileScreen"), Qt::Key_Return);
    ASSERT_TRUE(waitForDialog("editProfileDialog"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen("editProfileDialog"); }, 2000));

    click("profileSettingsRow");
    ASSERT_TRUE(waitForTop("settingsPage"));
    // Goes back to the profile, whose title bar holds the button clicked next.
    nav().pop();

    // The title bar's button runs the sign-out flow: cancelled keeps the user, confirmed
    // (nothing pending) leaves the sign-in page alone.
    click("profileSignOut");
    ASSERT_TRUE(waitForDialog("signOutConfirmDialog"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isOpen("signOutConfirmDialog"); }, 2000));
    // A sign-out that ran in spite of Escape would finish later, so it gets a moment before the
    // user is checked.
    QTest::qWait(50);
    EXPECT_TRUE(scope->auth().currentUser());
    click("profileSignOut");
    ASSERT_TRUE(waitForDialog("signOutConfirmDialog"));
    dialog("signOutConfirmDialog")->accept(true);
    ASSERT_TRUE(waitForTop("loginScreen"));
    // The sign-in page is the only one left, so there is no way back to the profile of the user
    // who signed out.
    EXPECT_EQ(nav().depth(), 1);
    EXPECT_FALSE(scope->auth().currentUser());
}

} // namespace
} // namespace vk::test
