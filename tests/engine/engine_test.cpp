/*
 * Drives the engine through ViewController::create against test app libraries and checks what each
 * stage leaves behind: services in the process-wide Platform registry, the app's root widget,
 * drawn frames and log lines. Creation loads the library and finds the entry point but does not
 * run it; that happens once the event loop turns. A test therefore has a gap in which to register
 * plug-ins or set a callback, and then spins the loop through waitFor. Because the registry
 * outlives a controller, a service provided by hand without a scope has to be cleared by hand too.
 */
#include "engine/engine.h"
#include "engine/view_controller.h"
#include "host/linux/host_plugins.h"
#include "platform/clipboard.h"
#include "platform/connectivity_monitor.h"
#include "platform/engine_host.h"
#include "platform/fakes/fake_platform.h"
#include "platform/file_selector.h"
#include "platform/local_time_zone.h"
#include "platform/permissions.h"
#include "platform/printer.h"
#include "platform/share_sheet.h"
#include "platform/url_launcher.h"
#include "platform/user_verifier.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace std::chrono_literals;
using vk::engine::Project;
using vk::engine::ViewController;

namespace {

// The folder name just fills the paths that are not under test, and the library path it derives is
// replaced at once. An empty entrypoint leaves the engine to look for its default symbol,
// vk_app_main, as the no_default_entry_point case below shows.
Project projectFor(const QString &library, const QString &entrypoint = {})
{
    Project project = Project::forDataFolder(QStringLiteral("unused"));
    project.appLibraryPath = library;
    project.entrypoint = entrypoint;
    return project;
}

// Spins until `done` holds or the limit passes; answers whether it held.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = 5s)
{
    // Counts the spins asked for, not the time gone by, so slow event handlers can stretch the
    // wait beyond the limit. The default of 5 s gives at most 500 turns of 10 ms.
    for (auto waited = 0ms; waited < limit; waited += 10ms) {
        if (done())
            return true;
        vk::test::spin(10ms);
    }
    // Checks once more after the last spin, so a condition met during it still counts, and a limit
    // of zero still gets one look.
    return done();
}

// Null both for a controller without a view and for a view the app has put nothing in yet, so it
// can be polled from the moment of creation.
QWidget *rootOf(const ViewController &controller)
{
    return controller.view() ? controller.view()->rootView() : nullptr;
}

} // namespace

TEST(Engine, RunsTheEntryPointAfterTheHostRegisteredAndPassesTheArgumentsInOrder)
{
    Project project = projectFor(QStringLiteral(VK_TEST_APP));
    // One argument holds a space and one goes beyond ASCII, so splitting or a wrong encoding on
    // the way to the app would show in the list read back below.
    project.entrypointArguments = {"-a", "b c", "ünïcødé"};
    auto controller = ViewController::create(800, 600, project);
    ASSERT_NE(controller->engine(), nullptr);
    ASSERT_NE(controller->view(), nullptr);
    // Nothing of the app has run yet: the host registers its plug-ins first.
    EXPECT_FALSE(controller->engine()->entrypointRan());
    vk::host::registerHostPlugins(*controller->engine());

    ASSERT_TRUE(waitFor([&] { return rootOf(*controller) != nullptr; }));
    QWidget *root = rootOf(*controller);
    EXPECT_EQ(root->objectName(), QStringLiteral("testAppRoot"));
    EXPECT_EQ(root->property("entryArguments").toStringList(),
              (QStringList{QStringLiteral("-a"), QStringLiteral("b c"), QStringLiteral("ünïcødé")}));
    // The app took this list at its entry point, which is what proves the order: a service
    // registered later would be in Platform by now but missing here. Ten interfaces are looked for
    // against nine registration names in the next test, so the two lists do not match one to one.
    const QStringList seen = root->property("interfacesAtEntry").toStringList();
    for (const char *name : {vk::EngineHost::kInterface, vk::ConnectivityMonitor::kInterface,
                             vk::FileSelector::kInterface, vk::LocalTimeZone::kInterface,
                             vk::UserVerifier::kInterface, vk::Permissions::kInterface,
                             vk::Printer::kInterface, vk::ShareSheet::kInterface,
                             vk::Clipboard::kInterface, vk::UrlLauncher::kInterface})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(name))) << name;
}

TEST(Engine, RegistersTheNinePluginsInTheHostsOrderAndTheAppReachesTheirServices)
{
    auto controller = ViewController::create(800, 600, projectFor(QStringLiteral(VK_TEST_APP)));
    ASSERT_NE(controller->engine(), nullptr);
    vk::host::registerHostPlugins(*controller->engine());
    // Comparing whole lists pins the order as well as the names. Adding, moving or dropping a
    // plug-in means changing this list, and a new total also changes the count of nine in the host
    // window test.
    EXPECT_EQ(controller->engine()->registrationNames(),
              (QStringList{"vk_connectivity", "vk_file_selection", "vk_firebase_core",
                           "vk_time_zone", "vk_local_auth", "vk_permissions", "vk_printing",
                           "vk_sharing", "vk_url_launcher"}));

    using vk::Platform;
    ASSERT_TRUE(Platform::get<vk::ConnectivityMonitor>());
    ASSERT_TRUE(Platform::get<vk::FileSelector>());
    ASSERT_TRUE(Platform::get<vk::Printer>());
    ASSERT_TRUE(Platform::get<vk::ShareSheet>());
    ASSERT_TRUE(Platform::get<vk::Clipboard>());
    // The services answer as this desktop does.
    const auto kinds = vk::test::runTask(Platform::get<vk::ConnectivityMonitor>()->checkConnectivity());
    // Stops the test when there is no answer, because the next line dereferences the optional.
    ASSERT_TRUE(kinds.has_value());
    EXPECT_FALSE(kinds->isEmpty());
    // Compared with the zone Qt itself finds, so the test holds in whatever zone the machine is
    // set to.
    EXPECT_EQ(vk::test::runTask(Platform::get<vk::LocalTimeZone>()->localTimeZoneName()),
              QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    EXPECT_EQ(vk::test::runTask(Platform::get<vk::UserVerifier>()->isDeviceSupported()), false);
    EXPECT_EQ(vk::test::runTask(Platform::get<vk::UserVerifier>()->canCheckBiometrics()), false);
    EXPECT_EQ(vk::test::runTask(Platform::get<vk::Permissions>()->request(vk::Permission::Notifications)),
              vk::PermissionStatus::Granted);
    EXPECT_FALSE(vk::test::runTask(Platform::get<vk::UrlLauncher>()->canLaunch(QUrl())));
    EXPECT_TRUE(Platform::get<vk::Clipboard>()->setText(QStringLiteral("copied")));
    EXPECT_EQ(Platform::get<vk::Clipboard>()->text(), QStringLiteral("copied"));
}

TEST(Engine, FakesReplacePluginServicesAndShutdownWithdrawsOnlyWhatIsStillThePlugins)
{
    auto controller = ViewController::create(800, 600, projectFor(QStringLiteral(VK_TEST_APP)));
    ASSERT_NE(controller->engine(), nullptr);
    vk::host::registerHostPlugins(*controller->engine());
    // Keeps the plug-in's own service at hand, so the check after the scope can ask for this very
    // object and not merely for some launcher.
    auto plugin = vk::Platform::get<vk::UrlLauncher>();
    {
        auto fakeUrls = std::make_shared<vk::test::FakeUrlLauncher>();
        // While this lives, Platform answers with the fake; when it goes, the service that stood
        // there before comes back.
        vk::ScopedProvide<vk::UrlLauncher> fake(fakeUrls);
        EXPECT_EQ(vk::Platform::get<vk::UrlLauncher>(), fakeUrls);
        EXPECT_TRUE(vk::test::runTask(vk::Platform::get<vk::UrlLauncher>()->launch(
            QUrl(QStringLiteral("https://example.com/x")), vk::LaunchMode::ExternalApplication)));
        EXPECT_EQ(fakeUrls->launches.size(), 1);
    }
    EXPECT_EQ(vk::Platform::get<vk::UrlLauncher>(), plugin);

    auto fakeShare = std::make_shared<vk::test::FakeShareSheet>();
    // Provided without a scope, so it still stands in the plug-in's place when the engine shuts
    // down.
    vk::Platform::provide<vk::ShareSheet>(fakeShare);
    // UrlLauncher is the plug-in's again since the scope ended, so shutdown withdraws it.
    // ShareSheet now holds the fake, which the engine did not provide, so it has to survive.
    controller.reset();
    EXPECT_FALSE(vk::Platform::get<vk::UrlLauncher>());
    EXPECT_FALSE(vk::Platform::get<vk::ConnectivityMonitor>());
    EXPECT_FALSE(vk::Platform::get<vk::EngineHost>());
    EXPECT_EQ(vk::Platform::get<vk::ShareSheet>(), fakeShare);
    // The controller is already gone and did not withdraw this fake; left in place, it would be
    // found by later tests in the same process.
    vk::Platform::clear<vk::ShareSheet>();
}

TEST(Engine, FirstFrameCallbackFiresOnceAfterTheAppsFirstFrame)
{
    auto controller = ViewController::create(640, 480, projectFor(QStringLiteral(VK_TEST_APP)));
    ASSERT_NE(controller->engine(), nullptr);
    int calls = 0;
    // Tells three outcomes apart: -1 when the callback did not run, 0 when it ran with no root or
    // an unpainted one, and 1 or more when the app had painted first.
    int paintsAtCall = -1;
    // Set before the loop has turned, so the first frame cannot come and go unseen.
    controller->engine()->setNextFrameCallback([&] {
        ++calls;
        paintsAtCall = rootOf(*controller) ? rootOf(*controller)->property("paints").toInt() : 0;
    });
    controller->forceRedraw(); // before the app has shown anything: no frame
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    EXPECT_GE(paintsAtCall, 1) << "the app's view was drawn before the callback";

    // A second frame is what shows that the callback fires once: framesDrawn has to reach 2 while
    // calls stays at 1.
    controller->forceRedraw();
    vk::test::spin(100ms);
    EXPECT_EQ(calls, 1);
    EXPECT_GE(controller->view()->framesDrawn(), 2);
}

// A request to redraw must not count as a frame by itself, or a window that waits for the first
// frame would appear with nothing in it.
TEST(Engine, NoFrameComesWhileTheAppShowsNothing)
{
    auto controller = ViewController::create(640, 480,
                                             projectFor(QStringLiteral(VK_TEST_APP), QStringLiteral("vk_test_app_silent")));
    ASSERT_NE(controller->engine(), nullptr);
    int calls = 0;
    controller->engine()->setNextFrameCallback([&] { ++calls; });
    controller->forceRedraw();
    // Waits for the entry point first, so the zeros below speak of an app that has run and not of
    // one that has yet to start.
    ASSERT_TRUE(waitFor([&] { return controller->engine()->entrypointRan(); }));
    vk::test::spin(100ms);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(controller->view()->framesDrawn(), 0);
}

TEST(Engine, AnEntryPointThatThrowsIsReportedAndTheProcessGoesOn)
{
    // Made before the controller, so it is already listening when the entry point fails.
    vk::test::LogCapture log;
    auto controller = ViewController::create(640, 480,
                                             projectFor(QStringLiteral(VK_TEST_APP), QStringLiteral("vk_test_app_throws")));
    ASSERT_NE(controller->engine(), nullptr);
    // entrypointRan turns true for a failed run as well, so it says that the entry point was
    // called, not that it succeeded.
    ASSERT_TRUE(waitFor([&] { return controller->engine()->entrypointRan(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[Engine] The app's entry point failed: entry point broke")));
    EXPECT_EQ(rootOf(*controller), nullptr);
}

TEST(Engine, ReleasingTheControllerShutsTheEngineDown)
{
    auto controller = ViewController::create(640, 480, projectFor(QStringLiteral(VK_TEST_APP)));
    ASSERT_TRUE(waitFor([&] { return rootOf(*controller) != nullptr; }));
    // Guarded pointers turn null when their widget is destroyed, where raw ones would dangle after
    // the reset and could not be checked.
    QPointer<QWidget> root = rootOf(*controller);
    QPointer<QWidget> view = controller->view();
    controller.reset();
    vk::test::spin(10ms); // deferred deletions
    EXPECT_TRUE(root.isNull());
    EXPECT_TRUE(view.isNull());
    EXPECT_FALSE(vk::Platform::get<vk::EngineHost>());
}

struct BrokenProject {
    // Becomes the last part of the test's name, so it has to be unique among the cases and made of
    // letters, digits and underscores.
    const char *name;
    // A function and not a plain path, because a case may have to put a file in the temporary
    // folder, which exists only while its test runs.
    std::function<QString(const QTemporaryDir &)> library;
    QString entrypoint;
    // Holds the fixed start of the message alone, since the path or reason that follows differs
    // from run to run.
    QString logStart;
};

class EngineCreationFails : public testing::TestWithParam<BrokenProject> {};

TEST_P(EngineCreationFails, WithoutEngineOrViewAndSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    vk::test::LogCapture log;
    const auto &broken = GetParam();
    auto controller = ViewController::create(640, 480, projectFor(broken.library(dir), broken.entrypoint));
    // Failure does not show in the controller, which comes back non-null all the same. Callers
    // have to check engine() or view() before they use them.
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->engine(), nullptr);
    EXPECT_EQ(controller->view(), nullptr);
    EXPECT_FALSE(log.startingWith(broken.logStart).isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
    controller->forceRedraw(); // harmless on a failed controller
    EXPECT_FALSE(controller->handleTopLevelWindowMessage(0, 0, 0, 0).has_value());
}

// The cases go step by step through loading: the file exists, it is a complete library, its
// symbols resolve, its entry point is found. Each fails at a later step than the one before,
// except the last, which fails at the same step under a name the project gave.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineCreationFails,
    testing::Values(
        BrokenProject{"missing_library", [](const QTemporaryDir &d) { return d.filePath(QStringLiteral("app.so")); },
                      {}, QStringLiteral("[Engine] App library not found: ")},
        BrokenProject{"not_a_library",
                      [](const QTemporaryDir &d) {
                          QFile f(d.filePath(QStringLiteral("app.so")));
                          if (f.open(QIODevice::WriteOnly))
                              f.write("this is not a shared library\n");
                          // Returned even if the file could not be opened. The log would then say
                          // that the library was not found, and the case would fail on its
                          // logStart instead of passing for the wrong reason. The file is closed
                          // as the function returns, so its bytes are written before the engine
                          // looks.
                          return f.fileName();
                      },
                      {}, QStringLiteral("[Engine] App library is not a complete shared library: ")},
        BrokenProject{"unresolved_symbol", [](const QTemporaryDir &) { return QStringLiteral(VK_TEST_APP_UNRESOLVED); },
                      {}, QStringLiteral("[Engine] App library cannot be loaded: ")},
        BrokenProject{"no_default_entry_point", [](const QTemporaryDir &) { return QStringLiteral(VK_TEST_APP_NO_ENTRY); },
                      {}, QStringLiteral("[Engine] Entry point vk_app_main not found in ")},
        BrokenProject{"named_entry_point_missing", [](const QTemporaryDir &) { return QStringLiteral(VK_TEST_APP); },
                      QStringLiteral("no_such_entry"), QStringLiteral("[Engine] Entry point no_such_entry not found in ")}),
    [](const testing::TestParamInfo<BrokenProject> &info) { return std::string(info.param.name); });

TEST(Project, PathsOfADataFolderAreTakenFromTheProgramsFolder)
{
    const Project project = Project::forDataFolder(QStringLiteral("data"));
    EXPECT_EQ(project.appLibraryPath, QStringLiteral("data/app.so"));
    EXPECT_EQ(project.icuDataPath, QStringLiteral("data/icudtl.dat"));
    EXPECT_EQ(project.assetsPath, QStringLiteral("data/assets"));
    EXPECT_TRUE(project.entrypoint.isEmpty());
    // Relative paths start at the program's own folder, not the working directory, so
    // "data/app.so" is found wherever the program is started from. An absolute path passes through
    // unchanged.
    EXPECT_EQ(vk::engine::resolveProjectPath(project.appLibraryPath),
              QCoreApplication::applicationDirPath() + QStringLiteral("/data/app.so"));
    EXPECT_EQ(vk::engine::resolveProjectPath(QStringLiteral("/abs/app.so")), QStringLiteral("/abs/app.so"));
}
