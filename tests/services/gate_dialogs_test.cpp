/*
 * Drives the maintenance and update dialogs through real clicks and keys in a shown window, with a
 * fake server behind the version service and a fake launcher that records opened links. A test
 * starts a gate as a running task, waits for the dialog it expects, acts on it and then checks
 * what the task returned. Changing the settings table while a dialog is open is how a test lets
 * the app go down or come back. The version service and the user reader are shared by the whole
 * program, so the fixture puts both back after each test.
 */
#include "app/screens/gates/app_update_gate.h"
#include "app/screens/gates/app_version_dialogs.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"
#include "platform/fakes/fake_url_launcher.h"
#include "tests/api/api_fixture.h"
#include "tests/widgets/widget_test_support.h"

#include <QLabel>
#include <QPushButton>

namespace vk {
namespace {

using namespace std::chrono_literals;

class GateDialogsTest : public test::ApiFixture {
protected:
    void SetUp() override
    {
        // The base has to be set up first, as the service below is built on its api.
        test::ApiFixture::SetUp();
        // Keeps the instance that was in place, for TearDown to restore. No version source is
        // given, so the service uses its own, and the "Installed build 9" expected below depends
        // on that.
        previous = AppVersionService::setInstance(std::make_shared<AppVersionService>(
            AppVersionOptions{.api = api, .version = {}, .launcher = urls, .fetchLimit = 3s}));
        // Two pages are pushed so that the back action would have something to pop. A depth that
        // stays at 2 then means that the dialog held it back.
        auto *navigator = new Navigator;
        navigator->push(new QWidget);
        navigator->push(new QWidget);
        window = navigator;
        window->resize(480, 640);
        window->show();
    }
    void TearDown() override
    {
        // The reader outlives the fixture, so one left in place would decide who is gated in the
        // next test.
        AppUpdateGate::setUserReader({});
        // The window goes while the test's service is still installed, because open dialogs may
        // use it. Deferred deletions are run next, and only then are the instance and the base
        // taken down.
        delete window.data();
        test::flushDeletes();
        AppVersionService::setInstance(previous);
        test::ApiFixture::TearDown();
    }

    void settings(const QList<std::pair<QString, QString>> &rows)
    {
        server.clearTable(QStringLiteral("app_settings"));
        for (const auto &[k, v] : rows)
            server.insertRow(QStringLiteral("app_settings"), RowMap{{"setting_key", k}, {"setting_value", v}});
    }

    // Waits for the topmost dialog to be the named one.
    OverlayDialog *topDialog(const QString &name)
    {
        // On a timeout this may point to some other dialog that happened to be on top, so the
        // pointer is handed out only if the name matched. Callers must check for null.
        OverlayDialog *found = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            found = OverlayDialog::topOpenIn(window);
            return found && found->objectName() == name;
        }, 3000);
        return shown ? found : nullptr;
    }
    // A missing label and a hidden one both read as empty. To show that a label was never made,
    // look it up with findChild instead.
    static QString textOf(OverlayDialog *dialog, const char *name)
    {
        auto *label = dialog->findChild<QLabel *>(QString::fromLatin1(name));
        return label && !label->isHidden() ? label->text() : QString();
    }
    // Escape, a click outside and the back action all leave it open.
    void expectNotDismissible(OverlayDialog *dialog)
    {
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The point lies in the window's corner, outside the dialog's panel.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        // False means that nothing was popped.
        test::Started<bool> back(Navigator::of(dialog)->maybePop());
        ASSERT_TRUE(back.wait());
        EXPECT_FALSE(back.value());
        // Gives a close that was merely queued the time to happen, so the checks below can't pass
        // too early.
        QTest::qWait(20);
        EXPECT_TRUE(dialog->isOpen());
        EXPECT_EQ(Navigator::of(dialog)->depth(), 2);
        EXPECT_FALSE(dialog->isFinished());
    }

    // Shared with the service, so a test can set refusals and read the launches from outside.
    std::shared_ptr<test::FakeUrlLauncher> urls = std::make_shared<test::FakeUrlLauncher>();
    std::shared_ptr<AppVersionService> previous;
    // A QPointer turns null if the window is destroyed early, and deleting null in TearDown does
    // nothing.
    QPointer<QWidget> window;
};

TEST_F(GateDialogsTest, ForceUpdateStaysAndOpensOnlyWebLinks)
{
    struct Case {
        const char *link;
        const char *opened; // nullptr: nothing launched
        const char *error;
    };
    const Case cases[] = {
        {"example.org", "https://example.org", ""},
        {"   ", nullptr, "No update link configured. Contact support."},
        {"ftp://files.example/app", nullptr, "Could not open update link. Contact support."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        // The fake launcher lives for the whole test, so the earlier row's launch would upset the
        // count.
        urls->launches.clear();
        // The task ends only when the dialog closes, so it is started and left running while the
        // test works on the dialog.
        test::Started<bool> shown(AppVersionDialogs::showForceUpdateDialog(
            window, QString::fromLatin1(c.link), QStringLiteral("Installed build 9 \u2022 Required build 12")));
        OverlayDialog *dialog = topDialog(QStringLiteral("forceUpdateDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(textOf(dialog, "gateDialogTitle"), QStringLiteral("Update Now"));
        EXPECT_EQ(textOf(dialog, "forceUpdateMessage"),
                  QStringLiteral("A new version of Varno Kelto is available. Please update to continue."));
        EXPECT_EQ(textOf(dialog, "forceUpdateVersionLine"), QStringLiteral("Installed build 9 \u2022 Required build 12"));
        EXPECT_EQ(textOf(dialog, "forceUpdateError"), QString());
        EXPECT_EQ(test::textsWithIconCodePoints(dialog), QStringList());
        // Run before the button is used, and it needs the dialog open at its end, since the click
        // below goes to the same dialog.
        expectNotDismissible(dialog);

        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("forceUpdateButton")), Qt::LeftButton);
        // The click handler does its work asynchronously, so the event loop gets a moment before
        // the error label is read.
        QTest::qWait(20);
        EXPECT_EQ(textOf(dialog, "forceUpdateError"), QString::fromLatin1(c.error));
        if (c.opened) {
            ASSERT_EQ(urls->launches.size(), 1);
            EXPECT_EQ(urls->launches[0].first, QUrl(QString::fromLatin1(c.opened)));
            EXPECT_EQ(urls->launches[0].second, LaunchMode::ExternalApplication);
        } else {
            EXPECT_TRUE(urls->launches.isEmpty());
        }
        // A link that opened doesn't close the dialog either: the old build is still running, so
        // the user stays blocked.
        EXPECT_TRUE(dialog->isOpen());
        EXPECT_FALSE(shown.done());
        dialog->dismiss(); // taken away by the code
        ASSERT_TRUE(shown.wait());
        // False tells the caller that the user must not go on.
        EXPECT_FALSE(shown.value());
    }
}

// Here the link itself is fine and the launcher turns it down. The user sees the same text as for
// a link that isn't a web address.
TEST_F(GateDialogsTest, ForceUpdateShowsTheLauncherRefusal)
{
    urls->refuseAll = true;
    test::Started<bool> shown(AppVersionDialogs::showForceUpdateDialog(window, QStringLiteral("example.org"), {},
                                                                       QStringLiteral("Please update.")));
    OverlayDialog *dialog = topDialog(QStringLiteral("forceUpdateDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(textOf(dialog, "forceUpdateMessage"), QStringLiteral("Please update."));
    // With no version text the label isn't made at all, which textOf couldn't tell from a hidden
    // one.
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("forceUpdateVersionLine")), nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("forceUpdateButton")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !textOf(dialog, "forceUpdateError").isEmpty(); }, 2000));
    EXPECT_EQ(textOf(dialog, "forceUpdateError"), QStringLiteral("Could not open update link. Contact support."));
    dialog->dismiss();
    ASSERT_TRUE(shown.wait());
}

// The first retry finds the app still off and must leave the dialog open with the login pending;
// the second finds it active and lets the user in.
TEST_F(GateDialogsTest, MaintenanceRetryClosesOnlyOnceTheAppIsBack)
{
    settings({{"app_status", "disabled"}});
    test::Started<bool> login(AppVersionDialogs::enforceLogin(window, QStringLiteral("User")));
    OverlayDialog *dialog = topDialog(QStringLiteral("maintenanceDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(textOf(dialog, "gateDialogTitle"), QStringLiteral("App Unavailable"));
    EXPECT_EQ(textOf(dialog, "maintenanceMessage"),
              QStringLiteral("Varno Kelto is currently unavailable.\nPlease try again later or contact support."));
    expectNotDismissible(dialog);
    auto *retry = dialog->findChild<QPushButton *>(QStringLiteral("maintenanceRetryButton"));

    QTest::mouseClick(retry, Qt::LeftButton);
    // The button becoming usable again marks the end of the check, so the state is read after the
    // server's answer and not before it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return retry->isEnabled(); }, 3000));
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_FALSE(login.done());

    // Replaced before the click, because each retry reads the settings afresh.
    settings({{"app_status", "active"}});
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(login.wait());
    EXPECT_TRUE(login.value());
    EXPECT_EQ(OverlayDialog::topOpenIn(window), nullptr);
}

TEST_F(GateDialogsTest, MaintenanceGivesWayToTheNextOutcome)
{
    // Back on, but with an optional update: the user passes after "Later".
    settings({{"app_status", "off"}});
    test::Started<bool> login(AppVersionDialogs::enforceLogin(window, QStringLiteral("User")));
    OverlayDialog *maintenance = topDialog(QStringLiteral("maintenanceDialog"));
    ASSERT_NE(maintenance, nullptr);
    // The new table has no app_status, which counts as on. Build 12 is newer than 9 and nothing
    // requires it, so the retry ends in the optional dialog.
    settings({{"version_code", "12"}});
    QTest::mouseClick(maintenance->findChild<QPushButton *>(QStringLiteral("maintenanceRetryButton")), Qt::LeftButton);
    OverlayDialog *optional = topDialog(QStringLiteral("optionalUpdateDialog"));
    ASSERT_NE(optional, nullptr);
    // The cancel button is the "Later" choice; declining an optional update still lets the user
    // in.
    QTest::mouseClick(optional->findChild<DialogActionRow *>()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(login.wait());
    EXPECT_TRUE(login.value());

    // Back on with a required build: the force-update dialog takes over.
    settings({{"app_status", "off"}});
    test::Started<bool> again(AppVersionDialogs::enforceLogin(window, QStringLiteral("User")));
    maintenance = topDialog(QStringLiteral("maintenanceDialog"));
    ASSERT_NE(maintenance, nullptr);
    // The same build with the switch on leads to the forced dialog.
    settings({{"version_code", "12"}, {"update_require", "true"}});
    QTest::mouseClick(maintenance->findChild<QPushButton *>(QStringLiteral("maintenanceRetryButton")), Qt::LeftButton);
    OverlayDialog *force = topDialog(QStringLiteral("forceUpdateDialog"));
    ASSERT_NE(force, nullptr);
    EXPECT_EQ(textOf(force, "forceUpdateVersionLine"), QStringLiteral("Installed build 9 \u2022 Required build 12"));
    EXPECT_FALSE(again.done());
    force->dismiss();
    ASSERT_TRUE(again.wait());
    // Taking the forced dialog away by code doesn't count as permission, so the login answers
    // false.
    EXPECT_FALSE(again.value());
}

TEST_F(GateDialogsTest, OptionalUpdateClosesOutsideOrOpensTheLink)
{
    // The wrapper gives the task a value that Started can hold. The window is passed as a
    // parameter because a coroutine copies its parameters into its frame, while captures would
    // vanish with this temporary lambda at the end of the statement.
    test::Started<bool> outside([](QWidget *w) -> QCoro::Task<bool> {
        co_await AppVersionDialogs::showOptionalUpdateDialog(w, QStringLiteral("dl.example/app"));
        co_return true;
    }(window));
    OverlayDialog *dialog = topDialog(QStringLiteral("optionalUpdateDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(textOf(dialog, "optionalUpdateMessage"),
              QStringLiteral("A new version of Varno Kelto is available. Update for the latest features."));
    EXPECT_EQ(test::textsWithIconCodePoints(dialog), QStringList());
    // The same corner click that leaves the forced dialogs open closes this one, and no link is
    // opened.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(outside.wait());
    EXPECT_TRUE(urls->launches.isEmpty());

    test::Started<bool> update([](QWidget *w) -> QCoro::Task<bool> {
        co_await AppVersionDialogs::showOptionalUpdateDialog(w, QStringLiteral("dl.example/app"));
        co_return true;
    }(window));
    dialog = topDialog(QStringLiteral("optionalUpdateDialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<DialogActionRow *>()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(update.wait());
    // The count spans both halves of the test, so it also shows that the first dialog launched
    // nothing.
    ASSERT_EQ(urls->launches.size(), 1);
    // The link had no scheme, so https was put in front.
    EXPECT_EQ(urls->launches[0].first, QUrl(QStringLiteral("https://dl.example/app")));
}

// The loader covers the window during the check and stays open below the maintenance dialog, so
// the page underneath isn't reachable between the two.
TEST_F(GateDialogsTest, LoaderStaysUnderTheGateAndCloses)
{
    settings({{"app_status", "disabled"}});
    AppUpdateGate::setUserReader([] { return std::optional<GateUser>(GateUser{QStringLiteral("User"), false}); });
    test::Started<bool> gate(AppUpdateGate::enforceWithLoader(window));
    OverlayDialog *loader = topDialog(QStringLiteral("vkProgressOverlay"));
    ASSERT_NE(loader, nullptr);
    expectNotDismissible(loader);
    OverlayDialog *maintenance = topDialog(QStringLiteral("maintenanceDialog"));
    ASSERT_NE(maintenance, nullptr);
    EXPECT_TRUE(loader->isOpen());
    // An empty table means the app is on and no update is set, so the retry succeeds.
    settings({});
    QTest::mouseClick(maintenance->findChild<QPushButton *>(QStringLiteral("maintenanceRetryButton")), Qt::LeftButton);
    ASSERT_TRUE(gate.wait());
    EXPECT_TRUE(gate.value());
    // The loader may still be closing when the task ends, so this waits instead of looking once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return OverlayDialog::topOpenIn(window) == nullptr; }, 2000));
}

// The app is disabled throughout, so passing without a dialog can only mean that the gate left
// this user alone.
TEST_F(GateDialogsTest, WhoIsGatedWhere)
{
    settings({{"app_status", "disabled"}});
    // Runs a gate to its end. If a dialog did open, the task would keep waiting for it and the
    // wait would fail.
    const auto noDialogAfter = [this](auto task) {
        test::Started<bool> run(std::move(task));
        EXPECT_TRUE(run.wait());
        EXPECT_EQ(OverlayDialog::topOpenIn(window), nullptr);
        return run.value();
    };
    // The captured this stays valid across the co_await because the lambda is a named local that
    // outlives its tasks.
    const auto dashboard = [this]() -> QCoro::Task<bool> {
        co_await AppUpdateGate::enforceOnDashboard(window);
        co_return true;
    };

    // A guest passes after sign-in unchecked; so do no user and an unreadable state.
    AppUpdateGate::setUserReader([] { return std::optional<GateUser>(GateUser{QStringLiteral("User"), true}); });
    EXPECT_TRUE(noDialogAfter(AppUpdateGate::enforceAfterLogin(window)));
    AppUpdateGate::setUserReader([] { return std::optional<GateUser>(); });
    EXPECT_TRUE(noDialogAfter(AppUpdateGate::enforceAfterLogin(window)));
    AppUpdateGate::setUserReader([]() -> std::optional<GateUser> { throw std::runtime_error("no state"); });
    EXPECT_TRUE(noDialogAfter(AppUpdateGate::enforceAfterLogin(window)));
    // The throwing reader is still installed, so this covers an unreadable state on the dashboard
    // too.
    noDialogAfter(dashboard());

    // Administrators see nothing anywhere.
    AppUpdateGate::setUserReader([] { return std::optional<GateUser>(GateUser{QStringLiteral("ADMIN"), false}); });
    // The role is matched without regard to case.
    EXPECT_TRUE(noDialogAfter(AppUpdateGate::enforceAfterLogin(window)));
    // The wrapper returns true in any event; what counts here is that no dialog appeared.
    noDialogAfter(dashboard());

    // On the dashboard a guest is gated like any user.
    AppUpdateGate::setUserReader([] { return std::optional<GateUser>(GateUser{std::nullopt, true}); });
    test::Started<bool> guest(dashboard());
    OverlayDialog *dialog = topDialog(QStringLiteral("maintenanceDialog"));
    ASSERT_NE(dialog, nullptr);
    // The dashboard task waits for the dialog, so it has to be dismissed before the task can end.
    dialog->dismiss();
    EXPECT_TRUE(guest.wait());
}

} // namespace
} // namespace vk
