/*
 * Runs the administration home screen against a fake server and checks what it shows, what it
 * writes and whom it lets in. A typical test puts rows into app_settings, opens the screen, opens
 * a section's dialog by its card, edits fields and presses Update, then reads the toast and the
 * journal of CreateRows requests. Rows must be in place before the load, because the screen shows
 * what it read then. Loading and saving are asynchronous, so the steps wait on a condition before
 * they look or click again.
 */
#include "app/screens/admin/admin_home_screen.h"
#include "app/screens/admin/admin_notification_sender_screen.h"
#include "app/screens/admin/admin_users_screen.h"
#include "app/screens/admin/admin_common.h"
#include "app/widgets/elided_label.h"
#include "tests/admin/admin_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vk::test {
namespace {

const QString kEmailUpdated = QStringLiteral("Email and Script Configurations updated.");

class AdminHomeTest : public AdminFixture {
public:
    void storeSetting(const QString &key, const QString &value)
    {
        // Goes straight into the fake's table, so it leaves no CreateRows request and writes()
        // shows only what the screen sent. A row added after open() appears only after a refresh.
        server.insertRow(QStringLiteral("app_settings"),
                         RowMap{{QStringLiteral("setting_key"), key}, {QStringLiteral("setting_value"), value}});
    }
    AdminHomeScreen *open()
    {
        auto *screen = new AdminHomeScreen(*scope, options());
        nav().push(screen);
        // Loading also ends on failure, so a returned screen may still not be editable.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 5000));
        return screen;
    }
    OverlayDialog *openSection(const char *labelKey)
    {
        click(QByteArray(QByteArray("card_") + labelKey).constData());
        // EXPECT_, since ASSERT_ cannot be used in a function that returns a value; a dialog that
        // stays shut gives the caller null.
        EXPECT_TRUE(waitForDialog("adminSectionDialog"));
        return dialog("adminSectionDialog");
    }
    template <class T>
    T *field(OverlayDialog *d, const QString &key) const
    {
        // Edits are named by their setting key, such as "field_app_status"; a wrong T or key gives
        // null.
        return d->findChild<T *>(QStringLiteral("field_") + key);
    }
    void update(OverlayDialog *d)
    {
        click("sectionUpdate", d);
    }
    // Update, the toast it ends with, and the reload after it.
    void updateAndSettle(OverlayDialog *d, const QString &toastText)
    {
        // An earlier toast with the same text would otherwise satisfy the wait below at once.
        view->toastHost()->hideCurrent();
        update(d);
        ASSERT_TRUE(waitClosed());
        ASSERT_TRUE(waitForToast(toastText));
        // A test that opens another section next needs the screen editable again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return find<AdminHomeScreen>("adminHomeScreen")->isEditable(); }, 5000));
    }
    bool waitClosed()
    {
        return QTest::qWaitFor([&] { return dialog("adminSectionDialog") == nullptr; }, 5000);
    }
    QString count(const char *labelKey) const
    {
        return find<QWidget>(QByteArray(QByteArray("card_") + labelKey).constData())->findChild<QLabel *>(QStringLiteral("count"))->text();
    }
};

TEST_F(AdminHomeTest, GridCountsStoredValuesBySection)
{
    // Two of the five app settings are stored, giving "2/5 set"; the service account is the one
    // behind "1/3 set" for e-mail.
    storeSetting("app_status", "active");
    storeSetting("update_url", "https://example.com/app");
    storeSetting("suport_phone", "  "); // blanks count as set
    storeSetting("notice_text", "");
    storeSetting("service_account_json", "{}");
    open();
    const QList<std::pair<const char *, QString>> expected{
        {"sec_app_config", "2/5 set"}, {"sec_support", "1/5 set"}, {"sec_notice", "0/2 set"},
        {"sec_popup", "0/4 set"},      {"sec_ads", "0/8 set"},     {"sec_email", "1/3 set"}};
    for (const auto &[key, text] : expected)
        EXPECT_EQ(count(key), text) << key;
    EXPECT_EQ(server.requestCount(QStringLiteral("GetAllRows"), QStringLiteral("app_settings")), 1);
}

TEST_F(AdminHomeTest, LongSectionTitlesWrapOrEndInAnEllipsisAtPhoneWidth)
{
    // Narrow enough to force long titles to wrap or be cut; the short wait lets the layout settle
    // before heights are read.
    view->resize(420, 780);
    open();
    QTest::qWait(20);
    for (const AdminSection &section : admin::sections()) {
        auto *title = find<QWidget>(QByteArray(QByteArray("card_") + section.labelKey).constData())
                          ->findChild<ElidedLabel *>(QStringLiteral("title"));
        ASSERT_NE(title, nullptr) << section.labelKey;
        // Every line it shows has its full height; a cut line ends in "…".
        EXPECT_GE(title->height(), title->heightForWidth(title->width())) << section.labelKey;
        if (title->isElided()) {
            EXPECT_TRUE(title->displayedLines().constLast().endsWith(QChar(0x2026))) << section.labelKey;
        }
    }
    OverlayDialog *email = openSection("sec_email");
    auto *heading = email->findChild<ElidedLabel *>(QStringLiteral("sectionTitle"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Email and Script Configurations"));
    EXPECT_GE(heading->height(), heading->heightForWidth(heading->width()));
    email->dismiss();
}

// Each switch shows what the program's own reader makes of the stored text.
TEST_F(AdminHomeTest, SwitchesShowTheReadersView)
{
    struct Case {
        const char *section;
        const char *key;
        std::optional<QString> stored;
        bool on;
    };
    // nullopt means no row at all: app_status and banner_ads_enabled then show on, update_require
    // and notice_status off. " inactive" is read only after trimming, and " TRUE " needs its case
    // folded too.
    const QList<Case> cases{
        {"sec_app_config", "app_status", " inactive", false},
        {"sec_app_config", "app_status", "", true},
        {"sec_app_config", "app_status", std::nullopt, true},
        {"sec_app_config", "update_require", std::nullopt, false},
        {"sec_app_config", "update_require", "", false},
        {"sec_app_config", "update_require", " TRUE ", true},
        {"sec_notice", "notice_status", "", false},
        {"sec_notice", "notice_status", std::nullopt, false},
        {"sec_notice", "notice_status", " Off", false},
        {"sec_popup", "popup_image_status", "yes", true},
        {"sec_ads", "banner_ads_enabled", "0", false},
        {"sec_ads", "banner_ads_enabled", std::nullopt, true},
    };
    for (const Case &c : cases) {
        // The last case's row must go, or the screen would read it as well.
        server.clearTable(QStringLiteral("app_settings"));
        if (c.stored)
            storeSetting(QString::fromLatin1(c.key), *c.stored);
        auto *screen = open();
        OverlayDialog *d = openSection(c.section);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(field<QCheckBox>(d, QString::fromLatin1(c.key))->isChecked(), c.on)
            << c.key << " = " << c.stored.value_or(QStringLiteral("(absent)")).toStdString();
        d->dismiss();
        ASSERT_TRUE(waitClosed());
        // Leaves no second home screen with the same card names for the next round's click.
        nav().remove(screen);
    }
    // Nothing was written by merely looking.
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateRows")), 0);
}

TEST_F(AdminHomeTest, FallbackSwitchOfARequiredUpdateIsShownAndNotWrittenUntilChanged)
{
    // Only update_require_enabled is stored, yet the update_require switch is on. Update with
    // nothing touched still closes and reports success, but must not copy the shown value into a
    // row of its own.
    storeSetting("update_require_enabled", "1");
    open();
    OverlayDialog *d = openSection("sec_app_config");
    EXPECT_TRUE(field<QCheckBox>(d, "update_require")->isChecked());
    update(d);
    ASSERT_TRUE(waitClosed());
    ASSERT_TRUE(waitForToast(QStringLiteral("App Configuration updated.")));
    EXPECT_TRUE(writes("app_settings").isEmpty());
}

TEST_F(AdminHomeTest, UpdateWritesOnlyTheFieldsThatWereChanged)
{
    // The id is kept to prove that the existing row is updated; the blanks around "active" show
    // that stored text need not be tidy.
    const qint64 statusId = server.insertRow(QStringLiteral("app_settings"),
                                             RowMap{{QStringLiteral("setting_key"), QStringLiteral("app_status")},
                                                    {QStringLiteral("setting_value"), QStringLiteral(" active ")}});
    // Stored with blanks and never edited, so it must not come back trimmed.
    storeSetting("update_url", "  https://example.com/old ");
    storeSetting("popup_action_type", "Link");
    open();

    OverlayDialog *d = openSection("sec_app_config");
    field<QCheckBox>(d, "app_status")->setChecked(false);
    field<QLineEdit>(d, "app_version")->setText(QStringLiteral(" 1.9.0 "));
    update(d);
    ASSERT_TRUE(waitClosed());
    ASSERT_TRUE(waitForToast(QStringLiteral("App Configuration updated.")));
    // app_status had a row, so its write carries the id; app_version had none and goes without
    // one. " 1.9.0 " is trimmed to "1.9.0". The whole list is compared, so order and extra writes
    // count too.
    const QList<QMap<QString, QString>> expected{
        {{"id", QString::number(statusId)}, {"setting_key", "app_status"}, {"setting_value", "inactive"}},
        {{"setting_key", "app_version"}, {"setting_value", "1.9.0"}}};
    EXPECT_EQ(writes("app_settings"), expected);

    // A stored action type the editor does not offer is shown and kept.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<AdminHomeScreen>("adminHomeScreen")->isEditable(); }, 5000));
    // From here writes() must show only what the second dialog sends.
    server.clearJournal();
    d = openSection("sec_popup");
    EXPECT_EQ(field<QComboBox>(d, "popup_action_type")->currentText(), QStringLiteral("Link"));
    EXPECT_FALSE(field<QCheckBox>(d, "popup_image_status")->isChecked());
    update(d);
    ASSERT_TRUE(waitClosed());
    ASSERT_TRUE(waitForToast(QStringLiteral("Popup Image updated.")));
    EXPECT_TRUE(writes("app_settings").isEmpty());
}

TEST_F(AdminHomeTest, FailedWriteReportsAndReloads)
{
    open();
    // Only the first CreateRows fails, so the second field's write can succeed.
    server.addFault(QStringLiteral("CreateRows"), QStringLiteral("app_settings"), FakeFault::failed("denied").limit(1));
    OverlayDialog *d = openSection("sec_notice");
    field<QLineEdit>(d, "notice_text")->setText(QStringLiteral("Closed on Friday"));
    field<QCheckBox>(d, "notice_status")->setChecked(true);
    update(d);
    ASSERT_TRUE(waitClosed());
    ASSERT_TRUE(waitForToast(QStringLiteral("Some changes failed to save.")));
    // The second field was still sent after the first failed.
    EXPECT_EQ(server.requestCount(QStringLiteral("CreateRows"), QStringLiteral("app_settings")), 2);
    // One load from open() and one after the save, so the screen shows what the server really
    // holds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return server.requestCount(QStringLiteral("GetAllRows"), QStringLiteral("app_settings")) == 2; }, 5000));
}

TEST_F(AdminHomeTest, AFailedLoadKeepsEveryDialogShut)
{
    // The fault runs out, so the refresh further down can succeed; until then the cards stay
    // disabled and nothing can be saved over unread settings.
    server.addFault(QStringLiteral("GetAllRows"), QStringLiteral("app_settings"), FakeFault::httpStatus(500).limit(2));
    auto *screen = open();
    EXPECT_TRUE(waitForToast(QStringLiteral("Failed to load settings.")));
    EXPECT_FALSE(screen->isEditable());
    EXPECT_TRUE(find<QLabel>("adminHomeFailure")->isVisible());
    EXPECT_FALSE(find<QPushButton>("card_sec_app_config")->isEnabled());
    screen->findChild<QAbstractButton *>(QStringLiteral("adminRefresh"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isEditable(); }, 5000));
    EXPECT_TRUE(find<QPushButton>("card_sec_app_config")->isEnabled());
    EXPECT_FALSE(find<QLabel>("adminHomeFailure")->isVisible());
}

TEST_F(AdminHomeTest, LinksOutsideTheWebAreRefused)
{
    struct Case {
        const char *section;
        const char *key;
        QString value;
        QString label;
    };
    // One refused scheme per section; each has its own label, so a toast left from the round
    // before cannot match.
    const QList<Case> cases{
        {"sec_app_config", "update_url", "javascript:alert(1)", "Update Link"},
        {"sec_support", "suport_website", "file:///etc/passwd", "Website"},
        {"sec_popup", "popup_image", "ftp://example.com/a.png", "Image Link"},
    };
    open();
    for (const Case &c : cases) {
        OverlayDialog *d = openSection(c.section);
        field<QLineEdit>(d, QString::fromLatin1(c.key))->setText(c.value);
        update(d);
        EXPECT_TRUE(waitForToast(c.label + QStringLiteral(": only web links (https:// or http://) can be saved.")));
        // A refused save leaves the dialog open, so the test closes it itself.
        EXPECT_TRUE(dialog("adminSectionDialog")) << c.key;
        d->dismiss();
        ASSERT_TRUE(waitClosed());
    }
    EXPECT_TRUE(writes("app_settings").isEmpty());

    OverlayDialog *d = openSection("sec_support");
    // An address without a scheme is accepted. The refusals wrote nothing, so this is the first
    // write in the journal.
    field<QLineEdit>(d, "suport_website")->setText(QStringLiteral("example.org"));
    update(d);
    ASSERT_TRUE(waitClosed());
    ASSERT_EQ(writes("app_settings").size(), 1);

    // A mail link is one address: header fields would attach a file or copy someone in.
    // The fields before it in the section are saved, as on any refusal; the link never is.
    for (const QString &value : {QStringLiteral("mailto:a@b.c?attach=/etc/passwd"), QStringLiteral("a@b.c?cc=x@y.z")}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return find<AdminHomeScreen>("adminHomeScreen")->isEditable(); }, 5000));
        OverlayDialog *popup = openSection("sec_popup");
        field<QComboBox>(popup, "popup_action_type")->setCurrentText(QStringLiteral("email"));
        field<QLineEdit>(popup, "popup_image_click_value")->setText(value);
        update(popup);
        EXPECT_TRUE(waitForToast(QStringLiteral("Action Value: only web links (https:// or http://) can be saved.")));
        EXPECT_TRUE(dialog("adminSectionDialog")) << value.toStdString();
        popup->dismiss();
        ASSERT_TRUE(waitClosed());
        // popup_action_type may have been written before the refusal, so the test looks for the
        // link's key and not for an empty list.
        for (const auto &write : writes("app_settings"))
            EXPECT_NE(write.value("setting_key"), QStringLiteral("popup_image_click_value"));
    }
}

TEST_F(AdminHomeTest, ServiceAccountIsWriteOnly)
{
    // Must start before the first toast, as expectNoSecrets() at the end searches what was
    // recorded.
    recordToasts();
    const QString stored = serviceAccountDocument();
    storeSetting("service_account_json", stored);
    storeSetting("email_smtp", "https://example.com/old.php");
    open();

    OverlayDialog *d = openSection("sec_email");
    auto *field = this->field<QLineEdit>(d, "service_account_json");
    // The stored document never comes back to the editor; only the label tells that one exists.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->findChild<QLabel *>("serviceAccountState")->text(),
              QStringLiteral("A document is stored. Paste a new one to replace it."));

    // Not an object: the save stops there, after the field before it was written.
    this->field<QLineEdit>(d, "email_smtp")->setText(QStringLiteral("https://example.com/send_otp.php"));
    // An array, a cut-off object and a number: none parses to a JSON object.
    for (const QString &bad : {QStringLiteral("[1,2]"), QStringLiteral("{\"a\":"), QStringLiteral("42")}) {
        field->setText(bad);
        toasts.clear();
        update(d);
        ASSERT_TRUE(waitForToast(QStringLiteral("Invalid Service Account JSON. Paste the raw .json file content.")));
        // A click on a disabled button is lost, so the next round waits for the save to end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->findChild<QWidget *>("sectionUpdate")->isEnabled(); }, 3000));
    }
    ASSERT_TRUE(dialog("adminSectionDialog"));
    // Three attempts but one write: after the first the link counts as saved and is not sent
    // again.
    EXPECT_EQ(writes("app_settings").size(), 1);
    EXPECT_EQ(writes("app_settings").first().value("setting_key"), QStringLiteral("email_smtp"));

    // Pasted with raw line breaks inside the key: stored compact, members as read.
    QString replacement = QStringLiteral("{\n  \"type\": \"service_account\",\n  \"project_id\": \"p-2\",\n  \"private_key\": \"")
                          + testKeyPem() + QStringLiteral("\",\n  \"client_email\": \"b@example.com\"\n}");
    server.clearJournal();
    field->setText(replacement);
    updateAndSettle(d, kEmailUpdated);
    // The pasted key holds real line breaks; the stored one has a backslash and an n in their
    // place.
    QString escapedKey = testKeyPem();
    escapedKey.replace(u'\n', QStringLiteral("\\n"));
    // The members keep their pasted order, type before project_id; a sorted object would begin
    // with client_email.
    const QString compact = QStringLiteral(R"({"type":"service_account","project_id":"p-2","private_key":")") + escapedKey
                            + QStringLiteral(R"(","client_email":"b@example.com"})");
    ASSERT_EQ(writes("app_settings").size(), 1);
    EXPECT_EQ(writes("app_settings").first().value("setting_value"), compact);

    // Remove clears the stored document; an empty field alone changes nothing.
    server.clearJournal();
    d = openSection("sec_email");
    updateAndSettle(d, kEmailUpdated);
    EXPECT_TRUE(writes("app_settings").isEmpty());
    d = openSection("sec_email");
    // Only marks the document; the write comes with Update.
    click("removeServiceAccount", d);
    EXPECT_EQ(d->findChild<QLabel *>("serviceAccountState")->text(),
              QStringLiteral("The stored document will be removed on Update."));
    updateAndSettle(d, kEmailUpdated);
    ASSERT_EQ(writes("app_settings").size(), 1);
    // Removal is a write under the same key, not a deleted row.
    EXPECT_EQ(writes("app_settings").first().value("setting_key"), QStringLiteral("service_account_json"));
    EXPECT_EQ(writes("app_settings").first().value("setting_value"), QString());
    EXPECT_EQ(find<AdminHomeScreen>("adminHomeScreen")->_value("service_account_json"), QString());
    expectNoSecrets();
}

TEST_F(AdminHomeTest, SenderOpensOnlyWithAStoredDocument)
{
    open();
    // Nothing is stored yet, so the click is refused and the home screen stays on top.
    click("adminNotify");
    EXPECT_TRUE(waitForToast(QStringLiteral("Please configure Service Account JSON in Settings first.")));
    EXPECT_EQ(topName(), QStringLiteral("adminHomeScreen"));

    // Blanks are enough to open the sender, as they count as set. The refresh is needed because
    // the screen works from what it last loaded.
    storeSetting("service_account_json", "  ");
    click("adminRefresh");
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<AdminHomeScreen>("adminHomeScreen")->isEditable(); }, 5000));
    click("adminNotify");
    EXPECT_TRUE(waitForTop("adminNotificationSenderScreen"));
    nav().pop();
    click("adminUsers");
    EXPECT_TRUE(waitForTop("adminUsersScreen"));
}

// Every screen checks the role itself, whoever opened it.
TEST_F(AdminHomeTest, NonAdministratorsSeeNotAuthorized)
{
    // An ordinary role, none at all, and the right letters split by a blank.
    const QList<std::optional<QString>> roles{QStringLiteral("User"), std::nullopt, QStringLiteral("adm in")};
    for (const std::optional<QString> &role : roles) {
        signInAs(role);
        // Built anew for each role after signing in, three roles by three screens.
        const QList<QWidget *> screens{new AdminHomeScreen(*scope, options()), new AdminUsersScreen(*scope),
                                       new AdminNotificationSenderScreen(*scope, serviceAccountDocument(), options())};
        for (QWidget *screen : screens) {
            nav().push(screen);
            // Time to show, and to send a load that the count after the loops would catch.
            QTest::qWait(20);
            auto *label = screen->findChild<QLabel *>(QStringLiteral("notAuthorized"));
            ASSERT_NE(label, nullptr) << screen->objectName().toStdString();
            EXPECT_TRUE(label->isVisible()) << screen->objectName().toStdString();
            EXPECT_EQ(label->text(), QStringLiteral("Not authorized."));
            if (auto *card = screen->findChild<QPushButton *>(QStringLiteral("card_sec_app_config"))) {
                EXPECT_FALSE(card->isVisible());
            }
            nav().pop();
        }
    }
    // Nine refused screens and no table read: the role is checked before any loading.
    EXPECT_EQ(server.requestCount(QStringLiteral("GetAllRows")), 0);

    // Any role holding the letters, in any case, passes.
    signInAs(QStringLiteral("ADMIN_power"));
    auto *screen = open();
    EXPECT_TRUE(screen->isAuthorized());
    EXPECT_TRUE(screen->isEditable());
}

} // namespace
} // namespace vk::test
