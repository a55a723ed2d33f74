/*
 * Follows the host's window from outside: hidden until the engine's first frame, not shown at all
 * when the engine cannot be made, and without an engine once closed. A ShowCounter is installed
 * before open in the tests that count showings, since a look at isVisible afterwards would miss a
 * window that flashed up and went. The last test stands apart and turns raw command line arguments
 * into UTF-8 strings.
 */
#include "host/linux/command_line.h"
#include "host/linux/host_window.h"
#include "platform/engine_host.h"
#include "platform/platform.h"
#include "tests/support/run_task.h"

#include <QEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

vk::engine::Project projectFor(const QString &library)
{
    auto project = vk::engine::Project::forDataFolder(QStringLiteral("unused"));
    project.appLibraryPath = library;
    return project;
}

// Counts the times a widget was shown.
struct ShowCounter : QObject {
    int shows = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        // False lets the event go on to the window; true would swallow it and change the behaviour
        // being watched.
        return false;
    }
};

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit = 5s)
{
    for (auto waited = 0ms; waited < limit; waited += 10ms) {
        if (done())
            return true;
        vk::test::spin(10ms);
    }
    return done();
}

} // namespace

TEST(HostWindow, OpensHiddenAndShowsWithTheEnginesFirstFrame)
{
    vk::host::HostWindow window(projectFor(QStringLiteral(VK_TEST_APP)));
    ShowCounter counter;
    window.installEventFilter(&counter);
    ASSERT_TRUE(window.open(QStringLiteral("varno_kelto"), QPoint(10, 10), QSize(1280, 720)));
    // open returns before the loop has turned, so no frame can have been drawn yet.
    EXPECT_FALSE(window.isVisible());
    ASSERT_NE(window.viewController(), nullptr);
    EXPECT_EQ(window.viewController()->view()->parentWidget(), &window);

    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
    EXPECT_EQ(counter.shows, 1);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("varno_kelto"));
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    EXPECT_EQ(window.viewController()->view()->size(), QSize(1280, 720));
    EXPECT_EQ(window.viewController()->engine()->registrationNames().size(), 9);
}

TEST(HostWindow, NeverShowsWhenTheEngineCannotBeMade)
{
    // Two of these libraries exist but fail later in loading and one is not there at all, so early
    // and late failures both have to leave the window hidden and without a controller.
    for (const char *library : {VK_TEST_APP_NO_ENTRY, VK_TEST_APP_UNRESOLVED, "/nonexistent/app.so"}) {
        vk::host::HostWindow window(projectFor(QString::fromUtf8(library)));
        ShowCounter counter;
        window.installEventFilter(&counter);
        EXPECT_FALSE(window.open(QStringLiteral("varno_kelto"), QPoint(10, 10), QSize(1280, 720))) << library;
        EXPECT_EQ(window.viewController(), nullptr);
        // Gives a showing that was only queued the time to arrive before the count is read.
        vk::test::spin(50ms);
        EXPECT_EQ(counter.shows, 0) << library;
    }
}

TEST(HostWindow, ClosingReleasesTheEngineBeforeTheLoopEnds)
{
    vk::host::HostWindow window(projectFor(QStringLiteral(VK_TEST_APP)));
    ASSERT_TRUE(window.open(QStringLiteral("varno_kelto"), QPoint(10, 10), QSize(1280, 720)));
    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
    QPointer<QWidget> root = window.viewController()->view()->rootView();
    ASSERT_FALSE(root.isNull());
    window.close();
    // Checked straight after close, with no spin in between: the engine is released inside the
    // close itself. The root widget gets a turn of the loop below, as its deletion may be
    // deferred.
    EXPECT_EQ(window.viewController(), nullptr);
    EXPECT_FALSE(vk::Platform::get<vk::EngineHost>());
    vk::test::spin(10ms);
    EXPECT_TRUE(root.isNull());
}

TEST(CommandLine, ArgumentsAfterTheProgramPathAsUtf8InOrder)
{
    char program[] = "/opt/varno_kelto/varno_kelto";
    char dash[] = "-a";
    char spaced[] = "b c";
    char accented[] = "ünïcødé";
    char broken[] = "\xff\xfe";
    char *argv[] = {program, dash, spaced, accented, broken, nullptr};
    // The count of 5 includes the program path, which is dropped, so four strings remain. The
    // bytes ff fe are not valid UTF-8 and become an empty string instead of vanishing, which keeps
    // later arguments in their places.
    EXPECT_EQ(vk::host::commandLineArgumentsUtf8(5, argv),
              (std::vector<std::string>{"-a", "b c", "ünïcødé", ""}));
    EXPECT_TRUE(vk::host::commandLineArgumentsUtf8(1, argv).empty());
}
