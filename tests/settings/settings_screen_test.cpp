/*
 * Works the settings screen through its widgets: clicks, keys and dialog answers go in, and
 * toasts, subtitles, stored preferences and the fakes' counters are checked. The fakes read their
 * shared record when they are called, so a test can script the next answer while the screen is
 * open. The screen's work runs on the event loop, which is why the steps wait for a toast, a
 * dialog or the end of the busy state. Two tests do without the screen: one checks the time format
 * alone, the other runs a sync against the test server.
 */
#include "app/database/db_helper.h"
#include "app/providers/app_lang.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/screens/settings/toggle_switch.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/elided_label.h"
#include "tests/settings/settings_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

namespace vk::test {
namespace {

class SettingsScreenTest : public SettingsFixture {
public:
    ToggleSwitch *toggle(const char *name) const { return find<ToggleSwitch>(name); }
    QString text(const char *name) const { return find<ElidedLabel>(name)->text(); }
    // An empty optional means the key was never written, which the tests tell apart from a stored
    // false.
    std::optional<bool> stored(const char *key) const { return device->prefs->getBool(QString::fromLatin1(key)); }
};

TEST(SettingsTimeFormat, StoredTimesAsShown)
{
    // Seconds and fractions are dropped, and day, month and hour lose their leading zero while
    // minutes keep it. The value ending in Z keeps its clock time, 23:59 on the same day, with no
    // shift to local time. A date alone reads as midnight. Text that is no date, or an impossible
    // one such as 30 February, comes back unchanged.
    const struct {
        std::optional<QString> stored;
        std::optional<QString> shown;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("2025-03-05T09:07:41.123456"), QStringLiteral("5/3/2025 9:07")},
        {QStringLiteral("2025-12-31T23:59:00.000Z"), QStringLiteral("31/12/2025 23:59")},
        {QStringLiteral("2025-03-05 00:00:00"), QStringLiteral("5/3/2025 0:00")},
        {QStringLiteral("2025-03-05"), QStringLiteral("5/3/2025 0:00")},
        {QStringLiteral("yesterday"), QStringLiteral("yesterday")},
        {QStringLiteral("2025-02-30T10:00:00"), QStringLiteral("2025-02-30T10:00:00")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsScreen::formatDateTime(c.stored), c.shown) << c.stored.value_or(QStringLiteral("none")).toStdString();
}

TEST_F(SettingsScreenTest, OpeningShowsStoredTimesFailureAndVersion)
{
    SettingsScreen *screen = open();
    EXPECT_EQ(text("settingsBackupRowSubtitle"), QStringLiteral("Last Backup: All Time"));
    EXPECT_EQ(text("settingsRestoreRowSubtitle"), QStringLiteral("Last Restore: All Time"));
    EXPECT_EQ(text("settingsSyncSubtitle"), QStringLiteral("All Time"));
    EXPECT_EQ(find<QLabel>("settingsVersion")->text(), QStringLiteral("Varno Kelto v1.9.0+9"));

    // These values are written behind the screen's back, so loadTimestamps() has to be run by hand
    // before the subtitles can change.
    device->prefs->setString(QStringLiteral("last_backup_time"), QStringLiteral("2025-03-05T09:07:41.123456"));
    device->prefs->setString(QStringLiteral("last_sync_time"), QStringLiteral("not a time"));
    device->prefs->setString(QStringLiteral("last_sync_error"), QStringLiteral("Server said no"));
    runTask(screen->loadTimestamps());
    // A stored sync error takes the place of the backup time, although a valid time is stored as
    // well.
    EXPECT_EQ(text("settingsBackupRowSubtitle"), QStringLiteral("Server said no"));
    EXPECT_EQ(text("settingsSyncSubtitle"), QStringLiteral("not a time"));
    device->prefs->setString(QStringLiteral("last_sync_error"), QString());
    runTask(screen->loadTimestamps());
    EXPECT_EQ(text("settingsBackupRowSubtitle"), QStringLiteral("Last Backup: 5/3/2025 9:07"));

    // The version is looked up for a newly opened screen, so the old one is popped and a second
    // one opened to see the missing value.
    fakes->version.reset();
    nav().pop();
    open();
    // isVisibleTo() asks whether the label would show if the page did, so the check does not
    // depend on the window being on display.
    EXPECT_FALSE(find<QLabel>("settingsVersion")->isVisibleTo(nav().top()));
}

TEST_F(SettingsScreenTest, EverySwitchWritesItsPreferenceAndAFailingStoreIsShown)
{
    const struct {
        const char *name;
        const char *key;
    } switches[] = {
        {"settingsLockSwitch", "app_lock_enabled"},
        {"settingsSecondarySwitch", "show_secondary_sum"},
        {"settingsAutoBackupSwitch", "auto_backup_enabled"},
    };
    open();
    for (const auto &s : switches) {
        ToggleSwitch *t = toggle(s.name);
        ASSERT_TRUE(t->isEnabled()) << s.name;
        // The starting position is read and not assumed, because the lock starts off while the
        // other two switches start on.
        const bool before = t->isChecked();
        device->prefs->failWrites = true;
        t->click();
        EXPECT_TRUE(waitForToast(QStringLiteral("Failed to save setting."))) << s.name;
        EXPECT_EQ(t->isChecked(), before) << s.name;
        EXPECT_EQ(stored(s.key), std::nullopt) << s.name;
        // The same toast text is expected for the next switch. Hiding it here keeps that wait from
        // being satisfied by the old toast.
        view->toastHost()->hideCurrent();

        device->prefs->failWrites = false;
        t->click();
        // A click that was refused must not block the next one: the same switch has to flip as
        // soon as the store accepts writes again.
        EXPECT_TRUE(QTest::qWaitFor([&] { return t->isChecked() != before; }, 3000)) << s.name;
        EXPECT_EQ(stored(s.key), !before) << s.name;
    }
    // The switch must reach the live flags object as well as the stored preference.
    EXPECT_FALSE(flags.showSecondarySum());
    // Automatic backup turned back on asks the engine for a run; turning it off does not.
    EXPECT_EQ(fakes->schedules, 0);
    toggle("settingsAutoBackupSwitch")->click();
    EXPECT_EQ(stored("auto_backup_enabled"), true);
    EXPECT_EQ(fakes->schedules, 1);
    EXPECT_EQ(text("settingsAutoBackupSwitchSubtitle"), QStringLiteral("Changes are automatically saved to cloud"));
}

TEST_F(SettingsScreenTest, AppLockNeedsTheVerificationBothWays)
{
    open();
    ToggleSwitch *lock = toggle("settingsLockSwitch");
    verifier->outcome = {.kind = VerificationKind::UserCancelled, .description = {}};
    lock->click();
    EXPECT_TRUE(waitForToast(QStringLiteral("Authentication cancelled.")));
    EXPECT_FALSE(lock->isChecked());
    // A cancelled verification must stop the change before the store is touched, so the key is
    // still absent and not stored as false.
    EXPECT_EQ(stored("app_lock_enabled"), std::nullopt);

    verifier->outcome = {.kind = VerificationKind::Verified, .description = {}};
    lock->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock->isChecked(); }, 3000));
    EXPECT_EQ(stored("app_lock_enabled"), true);
    EXPECT_EQ(text("settingsLockSwitchSubtitle"), QStringLiteral("App asks for unlock on start"));

    // Turning it off is checked too; cancelling keeps it on.
    verifier->outcome = {.kind = VerificationKind::UserCancelled, .description = {}};
    lock->click();
    // The switch is expected to stay put, so there is no change to wait for. The short fixed wait
    // gives a wrong change time to show.
    QTest::qWait(50);
    EXPECT_TRUE(lock->isChecked());
    EXPECT_EQ(stored("app_lock_enabled"), true);
    verifier->outcome = {.kind = VerificationKind::Verified, .description = {}};
    lock->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lock->isChecked(); }, 3000));
    EXPECT_EQ(stored("app_lock_enabled"), false);
    // One request for each of the four clicks: cancelled and verified while turning on, then
    // cancelled and verified while turning off.
    EXPECT_EQ(verifier->requests.size(), 4);
}

TEST_F(SettingsScreenTest, LockIsNotOfferedWithoutUserVerification)
{
    // The lock is stored as on before the screen opens, to show that a device without verification
    // overrides it: the switch is disabled and drawn as off.
    device->prefs->setBool(QStringLiteral("app_lock_enabled"), true);
    verifier->biometrics = false;
    verifier->deviceSupported = false;
    open();
    EXPECT_FALSE(toggle("settingsLockSwitch")->isEnabled());
    EXPECT_FALSE(toggle("settingsLockSwitch")->isChecked());
    EXPECT_EQ(text("settingsLockSwitchSubtitle"), QStringLiteral("Not available on this device"));
}

TEST_F(SettingsScreenTest, SyncNowReportsSuccessOnlyWhenNothingIsPending)
{
    open();
    // The sync itself still answers done with pendingAfter 0. The 2 in the toast comes from the
    // separate count of pending rows, so success is not claimed on the sync's word alone.
    fakes->pending = {2};
    click("settingsSyncButton");
    EXPECT_TRUE(waitForToast(QStringLiteral("Sync finished, but 2 change(s) are still waiting on this device.")));
    EXPECT_EQ(fakes->syncCalls, 1);
    // A click on a disabled button is lost, so the next one waits until the button is usable
    // again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QToolButton>("settingsSyncButton")->isEnabled(); }, 3000));

    fakes->pending = {0};
    click("settingsSyncButton");
    EXPECT_TRUE(waitForToast(QStringLiteral("Sync completed successfully!")));

    fakes->online = false;
    click("settingsSyncButton");
    EXPECT_TRUE(waitForToast(QStringLiteral("No internet connection. Changes stay on this device.")));
    // Still two after three clicks: the offline one stops before a sync is started.
    EXPECT_EQ(fakes->syncCalls, 2);
}

TEST_F(SettingsScreenTest, SyncNowRunsAlthoughAutomaticBackupIsOff)
{
    device->addUser(5, QStringLiteral("rahim@example.com"));
    device->prefs->setBool(QStringLiteral("auto_backup_enabled"), false);
    PartyModel party;
    party.userId = 5;
    party.name = QStringLiteral("Karim Store");
    // Marks the row as one the server has not seen, which gives the sync something to send.
    party.syncStatus = QStringLiteral("pending_insert");
    run(device->db->insertParty(party));

    // With automatic backup off, the ordinary run is skipped and the row stays on the device, so
    // the row found on the server later must come from the forced sync.
    EXPECT_EQ(run(device->sync->runSync(5)).outcome, SyncOutcome::skipped);
    // fromScope() builds the services on the fixture's own scope instead of the scripted record,
    // so the row really travels to the test server.
    const SyncResult result = run(SettingsServices::fromScope(*scope).forcedSync(5));
    EXPECT_EQ(result.outcome, SyncOutcome::done);
    EXPECT_EQ(result.pendingAfter, 0);
    QStringList names;
    for (const RowMap &row : server.rows(QStringLiteral("parties")))
        names.append(SyncFixture::text(row, "name"));
    EXPECT_EQ(names, QStringList{QStringLiteral("Karim Store")});
}

TEST_F(SettingsScreenTest, TabWalksTheControlsInReadingOrder)
{
    open();
    // QApplication reports a focus widget only while one of its windows is active. Without this
    // step the walk below could end before it starts.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    toggle("settingsLockSwitch")->setFocus();
    QStringList order;
    // Each name is noted before Tab is pressed, so the lock switch is the first of nine entries
    // and the target of the ninth Tab is not checked. Losing the focus ends the loop early and
    // shows up as a shorter list.
    for (int i = 0; i < 9 && QApplication::focusWidget(); ++i) {
        order.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, QStringList({"settingsLockSwitch", "settingsLanguage", "settingsMessageLanguage",
                                  "settingsSecondarySwitch", "settingsAutoBackupSwitch", "settingsBackupRow",
                                  "settingsRestoreRow", "settingsSyncButton", "settingsSignOutRow"}));
    // Enter on a focused row presses it: here the restore question opens.
    find<QWidget>("settingsRestoreRow")->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), find<QWidget>("settingsRestoreRow"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitForDialog("settingsRestoreDialog"));
    QTest::keyClick(dialog("settingsRestoreDialog"), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !dialog("settingsRestoreDialog"); }, 3000));
    // Escape counts as a no, so the question alone must not start a restore.
    EXPECT_EQ(fakes->restoreCalls, 0);
}

TEST_F(SettingsScreenTest, GuestCannotSyncOrBackUp)
{
    signInAsGuest();
    open();
    // Guests are refused in two ways: the sync button and the backup switch are disabled, while
    // the two rows stay clickable and answer with a toast that gives the reason.
    EXPECT_FALSE(find<QToolButton>("settingsSyncButton")->isEnabled());
    EXPECT_FALSE(toggle("settingsAutoBackupSwitch")->isEnabled());
    click("settingsBackupRow");
    EXPECT_TRUE(waitForToast(QStringLiteral("Cloud backup is not available in Guest Mode. Please sign in first.")));
    click("settingsRestoreRow");
    EXPECT_TRUE(waitForToast(QStringLiteral("Cloud restore is not available in Guest Mode. Please sign in first.")));
    // The counters only go up, so a sum of zero proves that none of the three services was called.
    EXPECT_EQ(fakes->backupCalls + fakes->restoreCalls + fakes->syncCalls, 0);
}

TEST_F(SettingsScreenTest, BackupToastsFollowWhatIsLeft)
{
    SettingsScreen *screen = open();
    // A backup that succeeds is still reported as incomplete when rows remain, as in the second
    // case with 3. For a failed one, the toast depends on whether the preference store was the
    // cause.
    const struct {
        bool ok;
        int pending;
        QString toast;
        bool storeFailed;
    } cases[] = {
        {true, 0, QStringLiteral("Cloud Backup Successful!"), false},
        {true, 3, QStringLiteral("Backup incomplete: 3 change(s) still on this device. Check connection and retry."),
         false},
        {false, 0, QStringLiteral("Backup failed. Check your internet and try again."), false},
        // The cause was local: the preference store could not be written.
        {false, 0, QStringLiteral("Backup failed: the app's settings could not be saved on this device."), true},
    };
    for (const auto &c : cases) {
        // The call counters run on through the cases. A list with one entry gives the same answer
        // for any call number, so the third case gets its own value even though its backup is call
        // 2.
        fakes->backups = {c.ok};
        fakes->backupStoreFails = c.storeFailed;
        fakes->pending = {c.pending};
        // A toast can appear before the screen has finished its work, so the next click waits for
        // the busy state to end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().busy; }, 3000));
        click("settingsBackupRow");
        EXPECT_TRUE(waitForToast(c.toast)) << c.toast.toStdString();
    }
}

TEST_F(SettingsScreenTest, RestoreAsksFirstAndReloadsTheHolders)
{
    SettingsScreen *screen = open();
    click("settingsRestoreRow");
    ASSERT_TRUE(waitForDialog("settingsRestoreDialog"));
    click("cancelButton", dialog("settingsRestoreDialog"));
    // Leaves a moment in which a restore started despite the cancel would be counted.
    QTest::qWait(20);
    EXPECT_EQ(fakes->restoreCalls, 0);

    fakes->restoreOk = false;
    click("settingsRestoreRow");
    ASSERT_TRUE(waitForDialog("settingsRestoreDialog"));
    click("confirmButton", dialog("settingsRestoreDialog"));
    EXPECT_TRUE(waitForToast(QStringLiteral("Restore failed. Please check internet connection.")));

    // Stopped to keep changes that have not reached the server: said as such.
    fakes->restoreStoppedFor = 2;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().busy; }, 3000));
    click("settingsRestoreRow");
    ASSERT_TRUE(waitForDialog("settingsRestoreDialog"));
    click("confirmButton", dialog("settingsRestoreDialog"));
    EXPECT_TRUE(waitForToast(QStringLiteral("Restore stopped: 2 change(s) are still waiting to be backed up.")));

    // Refused for the server's state: its own cause, not the network.
    fakes->restoreStoppedFor = 0;
    const struct {
        RestoreOutcome outcome;
        const char *toast;
    } refusals[] = {
        {RestoreOutcome::serverEmpty,
         "Restore stopped: the server holds no data for this account. Your data on this device is kept."},
        {RestoreOutcome::serverIncomplete,
         "Restore stopped: the server's copy of this account is not complete. Your data on this device is kept."},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.toast);
        fakes->restoreFailure = r.outcome;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().busy; }, 3000));
        click("settingsRestoreRow");
        ASSERT_TRUE(waitForDialog("settingsRestoreDialog"));
        click("confirmButton", dialog("settingsRestoreDialog"));
        EXPECT_TRUE(waitForToast(QString::fromUtf8(r.toast)));
    }
}

TEST_F(SettingsScreenTest, RestoreFinishingAfterTheScreenClosedStillReloadsTheHolders)
{
    DBHelper *db = device->db.get();
    // Long enough to close the screen while the restore is still waiting.
    fakes->restoreTakes = std::chrono::milliseconds(150);
    // The rows are written in the middle of the restore, after the pause. The holders can show
    // them only if they are reloaded once the screen is gone.
    fakes->duringRestore = [db]() -> QCoro::Task<void> {
        PartyModel party;
        party.userId = 5;
        party.name = QStringLiteral("Restored Party");
        co_await db->insertParty(party);
        NoteModel note;
        note.userId = 5;
        note.title = QStringLiteral("Restored Note");
        co_await db->insertNote(note);
    };
    UserModel restored = *scope->auth().currentUser();
    restored.name = QStringLiteral("Rahim From Server");
    // Read back by user id after the restore. The changed name shows that the signed-in user is
    // refreshed too, not just the lists.
    fakes->restoredUser = restored;

    open();
    click("settingsRestoreRow");
    ASSERT_TRUE(waitForDialog("settingsRestoreDialog"));
    click("confirmButton", dialog("settingsRestoreDialog"));
    // The fake counts the call before it pauses, so at this point the restore has begun but has
    // written nothing yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fakes->restoreCalls == 1; }, 3000));
    nav().pop();
    // Destroys the popped screen now, so the rest of the flow has to run without it.
    flushDeletes();

    auto hasParty = [this] {
        for (const PartyModel &p : scope->ledger().parties())
            if (p.name == QLatin1String("Restored Party"))
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(hasParty, 5000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !scope->notes().notes().isEmpty(); }, 5000));
    EXPECT_EQ(scope->notes().notes().first().title, QStringLiteral("Restored Note"));
    EXPECT_EQ(scope->auth().currentUser()->name, QStringLiteral("Rahim From Server"));
    // The result has no screen left to report to, so no toast may appear.
    EXPECT_EQ(toast(), QString());
}

TEST_F(SettingsScreenTest, LanguageChangeRetranslatesInPlaceAndKeepsTheStack)
{
    SettingsScreen *screen = open();
    const int depth = nav().depth();
    auto *box = find<QComboBox>("settingsLanguage");
    box->setFocus();
    // Each Down moves the choice by one entry, so two presses make two language changes in a row
    // and end at "ar".
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([] { return AppLang::instance().code() == QLatin1String("ar"); }, 3000));
    EXPECT_EQ(screen->findChild<AppTitleBar *>()->title(), QStringLiteral("إعدادات التطبيق"));
    EXPECT_EQ(text("settingsSection_app_lock"), QStringLiteral("قفل التطبيق"));
    // Translating the texts again must not reset the choice in the very box that caused it.
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("ar"));
    EXPECT_EQ(nav().depth(), depth);
    // The same screen object must still be on top, which shows that the page was translated where
    // it stands and not built again.
    EXPECT_EQ(nav().top(), screen);
    EXPECT_EQ(view->layoutDirection(), Qt::RightToLeft);

    // The message language is its own choice and is stored.
    auto *message = find<QComboBox>("settingsMessageLanguage");
    message->setFocus();
    QTest::keyClick(message, Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().messageLang == QLatin1String("bn"); }, 3000));
    EXPECT_EQ(device->prefs->getString(QStringLiteral("payment_msg_lang")), QStringLiteral("bn"));
    // Choosing the message language must leave the app's own language alone.
    EXPECT_EQ(AppLang::instance().code(), QStringLiteral("ar"));
}

TEST_F(SettingsScreenTest, SignOutRowRunsTheFlow)
{
    open();
    click("settingsSignOutRow");
    ASSERT_TRUE(waitForDialog("signOutConfirmDialog"));
    click("confirmButton", dialog("signOutConfirmDialog"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return topName() == QLatin1String("loginPage"); }, 5000));
    // The login page replaces the whole stack, so there is no signed-in page left to go back to.
    EXPECT_EQ(nav().depth(), 1);
    EXPECT_FALSE(scope->auth().currentUser());
}

} // namespace
} // namespace vk::test
