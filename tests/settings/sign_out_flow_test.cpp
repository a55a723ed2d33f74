/*
 * Runs the sign-out flow from a bare page, without the settings screen, and checks which dialogs
 * it opens, how often it calls the fakes and how it ends. A test scripts the shared record, calls
 * start(), answers the dialogs by name and then reads the outcome through finished(). The routes
 * covered are cancelling, nothing pending, offline, online with several backup passes, guest, and
 * a page closed halfway. The user must stay signed in unless the outcome is signedOut.
 */
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/elided_label.h"
#include "tests/settings/settings_fixture.h"

namespace vk::test {
namespace {

class SignOutFlowTest : public SettingsFixture {
public:
    // Starts the flow from a page on top of the home page; the answer lands in outcome.
    void start()
    {
        screen = new QWidget;
        screen->setObjectName(QStringLiteral("profilePage"));
        nav().push(screen);
        // Cleared before the flow starts, so that a second round in the same test cannot read the
        // result of the first.
        outcome.reset();
        // The lambda captures nothing, because the closure is gone after this statement while the
        // coroutine may still be suspended. The page pointer and the dependencies are parameters
        // and so live in the coroutine frame. The outcome is a reference, so the test object has
        // to outlive the flow.
        [](QWidget *s, SignOutDeps deps, std::optional<SignOutOutcome> &out) -> QCoro::Task<void> {
            out = co_await confirmSignOut(s, std::move(deps));
        }(screen, signOutDeps(), outcome);
    }
    QString message(const char *dialogName) const
    {
        OverlayDialog *d = dialog(dialogName);
        // A missing dialog or label gives an empty text, so the caller's comparison fails instead
        // of a null pointer being followed.
        auto *label = d ? d->findChild<ElidedLabel *>(QStringLiteral("vkDialogMessage")) : nullptr;
        return label ? label->text() : QString();
    }
    void answer(const char *dialogName, const char *button)
    {
        ASSERT_TRUE(waitForDialog(dialogName)) << dialogName;
        click(button, dialog(dialogName));
    }
    SignOutOutcome finished()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return outcome.has_value(); }, 8000));
        // After a timeout the failure is already recorded, and abandoned merely fills the return
        // value.
        return outcome.value_or(SignOutOutcome::abandoned);
    }
    bool signedOut() const { return !scope->auth().currentUser() && topName() == QLatin1String("loginPage") && nav().depth() == 1; }

    QWidget *screen = nullptr;
    std::optional<SignOutOutcome> outcome;
};

TEST_F(SignOutFlowTest, CancelledOrNothingPending)
{
    start();
    answer("signOutConfirmDialog", "cancelButton");
    EXPECT_EQ(finished(), SignOutOutcome::kept);
    // The pending rows are not even counted until the user has confirmed.
    EXPECT_EQ(fakes->countCalls, 0);
    EXPECT_TRUE(scope->auth().currentUser());

    // Nothing pending: signed out right after the confirmation, without asking the network.
    start();
    EXPECT_FALSE(message("signOutConfirmDialog").isEmpty());
    answer("signOutConfirmDialog", "confirmButton");
    EXPECT_EQ(finished(), SignOutOutcome::signedOut);
    EXPECT_EQ(fakes->onlineChecks, 0);
    EXPECT_TRUE(signedOut());
}

TEST_F(SignOutFlowTest, OfflineWarnsThatTheChangesWillBeLost)
{
    fakes->online = false;
    // A single entry serves both rounds below, since it answers 5 however many counts have been
    // made.
    fakes->pending = {5};
    start();
    answer("signOutConfirmDialog", "confirmButton");
    ASSERT_TRUE(waitForDialog("signOutOfflineDialog"));
    EXPECT_EQ(message("signOutOfflineDialog"), QStringLiteral("5 unsynced change(s) will be lost from this device if you sign out now."));
    EXPECT_EQ(dialog("signOutOfflineDialog")->findChild<DialogActionRow *>()->confirmButton()->accessibleName(),
              QStringLiteral("Sign Out Anyway"));
    click("cancelButton", dialog("signOutOfflineDialog"));
    EXPECT_EQ(finished(), SignOutOutcome::kept);
    EXPECT_EQ(fakes->backupCalls, 0);
    EXPECT_TRUE(scope->auth().currentUser());

    start();
    answer("signOutConfirmDialog", "confirmButton");
    answer("signOutOfflineDialog", "confirmButton");
    EXPECT_EQ(finished(), SignOutOutcome::signedOut);
    EXPECT_TRUE(signedOut());
}

TEST_F(SignOutFlowTest, OnlineBackupThatClearsEverythingSignsOut)
{
    // The count before the backup gives 3 and the one after it gives 0, so a single pass is
    // enough.
    fakes->pending = {3, 0};
    start();
    answer("signOutConfirmDialog", "confirmButton");
    // The progress dialog may already have come and gone, so a finished flow is accepted as well.
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialog("signOutProgress") != nullptr || outcome.has_value(); }, 5000));
    EXPECT_EQ(finished(), SignOutOutcome::signedOut);
    EXPECT_EQ(fakes->backupCalls, 1);
    EXPECT_TRUE(signedOut());
    EXPECT_EQ(dialog("signOutProgress"), nullptr);
}

TEST_F(SignOutFlowTest, StuckRowsAreLoggedAndRetryRunsThreeMorePasses)
{
    // The first count gives 4 and each later one 3. Three passes therefore leave 3 rows, the
    // number the dialog has to show.
    fakes->pending = {4, 3};
    fakes->stuckRows = {RowMap{{QStringLiteral("id"), RowValue(qint64(12))},
                               {QStringLiteral("sync_status"), RowValue(QStringLiteral("pending_update"))}}};
    LogCapture log;
    start();
    answer("signOutConfirmDialog", "confirmButton");
    ASSERT_TRUE(waitForDialog("signOutProblemDialog"));
    EXPECT_EQ(fakes->backupCalls, 3);
    // The unreadable parties table is skipped; the other tables are still listed.
    EXPECT_EQ(log.startingWith(QStringLiteral("[SignOut] Stuck row: ")),
              QStringList{QStringLiteral("[SignOut] Stuck row: transactions id=12 status=pending_update")});
    EXPECT_EQ(message("signOutProblemDialog"),
              QStringLiteral("Some changes could not be synced. You can retry, or sign out anyway.\n\n"
                             "3 unsynced change(s) will be lost from this device if you sign out now."));

    click("confirmButton", dialog("signOutProblemDialog")); // retry
    // Retry adds three passes to the first three, which makes 6. The dialog is checked along with
    // the count because it returns only after the last pass.
    ASSERT_TRUE(QTest::qWaitFor([this] { return fakes->backupCalls == 6 && dialog("signOutProblemDialog"); }, 5000));
    // Dismissed (Escape or a click outside) keeps the user signed in with the rows.
    dialog("signOutProblemDialog")->dismiss();
    EXPECT_EQ(finished(), SignOutOutcome::kept);
    EXPECT_TRUE(scope->auth().currentUser());
}

TEST_F(SignOutFlowTest, FailedSecondPassOffersSigningOutAnyway)
{
    // The first count is 2, the first pass succeeds and leaves 1, and the second pass fails. The
    // flow stops there with two backups and names the 1 remaining row, under a different opening
    // sentence than for stuck rows.
    fakes->pending = {2, 1};
    fakes->backups = {true, false};
    start();
    answer("signOutConfirmDialog", "confirmButton");
    ASSERT_TRUE(waitForDialog("signOutProblemDialog"));
    EXPECT_EQ(fakes->backupCalls, 2);
    EXPECT_TRUE(message("signOutProblemDialog").startsWith(QStringLiteral("Could not back up your changes.")));
    EXPECT_TRUE(message("signOutProblemDialog").endsWith(QStringLiteral("1 unsynced change(s) will be lost from this device if you sign out now.")));
    click("signOutAnywayButton", dialog("signOutProblemDialog"));
    EXPECT_EQ(finished(), SignOutOutcome::signedOut);
    EXPECT_TRUE(signedOut());
}

TEST_F(SignOutFlowTest, GuestIsToldEverythingIsErased)
{
    signInAsGuest();
    start();
    ASSERT_TRUE(waitForDialog("signOutGuestDialog"));
    EXPECT_TRUE(message("signOutGuestDialog").contains(QStringLiteral("erases all data on this device: 2 parties and 7 entries")));
    click("cancelButton", dialog("signOutGuestDialog"));
    EXPECT_EQ(finished(), SignOutOutcome::kept);
    EXPECT_TRUE(scope->auth().isGuest());

    start();
    answer("signOutGuestDialog", "confirmButton");
    EXPECT_EQ(finished(), SignOutOutcome::signedOut);
    // A guest's sign-out uses none of the scripted services: no pending count, no network check
    // and no backup.
    EXPECT_EQ(fakes->countCalls + fakes->onlineChecks + fakes->backupCalls, 0);
    EXPECT_TRUE(signedOut());
}

TEST_F(SignOutFlowTest, ScreenClosedDuringTheBackupEndsTheFlowSignedIn)
{
    // Rows remain after the first pass, so the flow would have more to do when its page is closed.
    fakes->pending = {2, 2};
    start();
    answer("signOutConfirmDialog", "confirmButton");
    ASSERT_TRUE(waitForDialog("signOutProgress"));
    nav().pop();
    // Closing the page is neither a refusal nor a sign-out, so it has an outcome of its own.
    EXPECT_EQ(finished(), SignOutOutcome::abandoned);
    EXPECT_TRUE(scope->auth().currentUser());
    EXPECT_EQ(dialog("signOutProgress"), nullptr);
}

} // namespace
} // namespace vk::test
