/*
 * Drives pop-up messages from end to end: a static AppToast call finds a ToastHost, the host puts
 * up a pill widget, and the tests read back its text, type, icon, remaining time and pixels. The
 * fixture shares one window and one host, registered through a messenger key before a test and
 * detached after it. Calls without a context widget depend on that registration, while a context
 * widget leads to the host of its own window. The dialog test at the end builds its own window
 * instead, because its host has to sit in a view that dialogs cover.
 */
#include "app/theme/app_colors.h"
#include "app/theme/app_icons.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/icon_glyph.h"
#include "app/widgets/overlay_dialog.h"
#include "tests/widgets/widget_test_support.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace vk {
namespace {

using namespace std::chrono_literals;

class ToastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(480, 640);
        window.show();
        // Calls that name no widget reach the host only through this key.
        AppToast::scaffoldMessengerKey().attach(host);
    }
    // Runs before the members are destroyed, so the static key does not carry a host over into the
    // next test.
    void TearDown() override { AppToast::scaffoldMessengerKey().detach(); }

    QWidget window;
    // Owned by window as its Qt parent, and declared after it because the initialiser needs a
    // window that is already constructed.
    ToastHost *host = new ToastHost(&window);
};

TEST_F(ToastTest, ClosesItselfAfterItsDuration)
{
    EXPECT_EQ(host->duration(), 2000ms);
    // Shortened to keep the test quick. The 3000 ms below is only an upper limit, since qWaitFor()
    // returns once the condition holds.
    host->setDuration(80ms);
    AppToast::success(QStringLiteral("Saved"));
    ASSERT_TRUE(host->isShowing());
    EXPECT_EQ(host->currentMessage(), QStringLiteral("Saved"));
    EXPECT_TRUE(host->currentView()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host->isShowing(); }, 3000));
}

TEST_F(ToastTest, SecondToastReplacesTheFirstAndGetsItsFullTime)
{
    host->setDuration(1000ms);
    AppToast::info(QStringLiteral("first"));
    // A QPointer turns null when its widget is deleted, so the old pill can be followed past its
    // replacement.
    QPointer<QWidget> first = host->currentView();
    // Uses up 300 of the 1000 ms. A timer that merely ran on would have about 700 ms left, so the
    // check for more than 900 ms proves a restart.
    QTest::qWait(300);
    AppToast::error(QStringLiteral("second"), &window);

    // Both outcomes are allowed here, because a replaced pill may be hidden first and deleted
    // later by the event loop.
    ASSERT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_EQ(host->currentMessage(), QStringLiteral("second"));
    EXPECT_EQ(host->currentType(), ToastType::error);
    // One pill on screen, and its timer started afresh.
    int visiblePills = 0;
    for (QWidget *w : window.findChildren<QWidget *>(QStringLiteral("vkToast")))
        visiblePills += w->isVisible() ? 1 : 0;
    EXPECT_EQ(visiblePills, 1);
    EXPECT_GT(host->remainingTime(), 900ms);
    test::flushDeletes();
    EXPECT_TRUE(first.isNull());
}

TEST_F(ToastTest, GoesToTheHostOfTheContextsWindow)
{
    QWidget other;
    other.resize(300, 300);
    auto *otherHost = new ToastHost(&other);
    auto *child = new QWidget(&other);

    // The window other is never shown, so isShowing() has to report the toast without regard to
    // the window's visibility.
    AppToast::warning(QStringLiteral("here"), child);
    EXPECT_TRUE(otherHost->isShowing());
    EXPECT_FALSE(host->isShowing());
}

TEST_F(ToastTest, WithoutAnyHostNothingIsShown)
{
    // TearDown() detaches once more after this, so detach() must also accept a key that holds no
    // host.
    AppToast::scaffoldMessengerKey().detach();
    AppToast::info(QStringLiteral("nobody listens"));
    AppToast::success(QStringLiteral("nobody listens"), nullptr);
    EXPECT_FALSE(host->isShowing());
}

TEST_F(ToastTest, LongMessageIsCutAfterTwoLines)
{
    const QString longText = QStringLiteral("word ").repeated(120).trimmed();
    AppToast::info(longText);
    ElidedLabel *label = host->currentLabel();
    ASSERT_NE(label, nullptr);
    const QStringList lines = label->displayedLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    EXPECT_TRUE(label->isElided());
    EXPECT_LE(host->currentView()->width(), window.width());

    // A short text straight after the long one shows that the cut does not stick to the next
    // toast.
    AppToast::info(QStringLiteral("short"));
    EXPECT_EQ(host->currentLabel()->displayedLines(), QStringList{QStringLiteral("short")});
    EXPECT_FALSE(host->currentLabel()->isElided());
}

TEST_F(ToastTest, ReplacingToastStaysItsWholeTimeByAPreciseClock)
{
    // Scaled down from 2 s to another round interval: a coarse timer snaps such an
    // interval to a clock boundary and may end the toast up to 5 % early.
    constexpr auto duration = 500ms;
    host->setDuration(duration);
    // Several offsets start the second toast at different points of the clock, so a pass does not
    // hang on one lucky alignment.
    for (const int offsetMs : {37, 121, 203}) {
        AppToast::info(QStringLiteral("first"));
        QTest::qWait(offsetMs);
        AppToast::info(QStringLiteral("second"));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !host->isShowing(); }, 3000));
        EXPECT_GE(clock.elapsed(), duration.count()) << "replaced after " << offsetMs << " ms";
    }
}

TEST_F(ToastTest, ThreeLinesAreCutAfterTheSecondNotMerged)
{
    AppToast::warning(QStringLiteral("First line\nSecond line\nThird line"), &window);
    ElidedLabel *label = host->currentLabel();
    ASSERT_NE(label, nullptr);
    // Explicit line breaks count towards the limit of two. The ellipsis marks the dropped third
    // line although the second would fit by itself.
    EXPECT_EQ(label->displayedLines(),
              (QStringList{QStringLiteral("First line"), QStringLiteral("Second line…")}));
    EXPECT_TRUE(label->isElided());
}

TEST_F(ToastTest, EmptyToastShowsNothingAndLeavesTheCurrentOne)
{
    for (const char *empty : {"", " ", "\n"}) {
        // Gives each case a start with no toast, so one that wrongly appeared cannot affect the
        // next.
        host->hideCurrent();
        AppToast::info(QString::fromUtf8(empty));
        EXPECT_FALSE(host->isShowing()) << '"' << empty << '"';
    }
    AppToast::success(QStringLiteral("Saved"));
    // Neither the text nor the type may change: a refused error must not recolour the success
    // toast already standing.
    AppToast::error(QString(), &window);
    ASSERT_TRUE(host->isShowing());
    EXPECT_EQ(host->currentMessage(), QStringLiteral("Saved"));
    EXPECT_EQ(host->currentType(), ToastType::success);
}

TEST_F(ToastTest, EachKindShowsItsOwnIcon)
{
    const struct {
        ToastType type;
        char16_t icon;
    } cases[] = {
        {ToastType::warning, AppIcons::warning},
        {ToastType::error, AppIcons::errorOutline},
        {ToastType::success, AppIcons::checkCircleOutline},
        {ToastType::info, AppIcons::infoOutline},
    };
    for (const auto &c : cases) {
        AppToast::show(&window, QStringLiteral("message"), c.type);
        // Searched in the current pill and not in the window, where a replaced pill awaiting
        // deletion could still hold an icon of the same name.
        auto *icon = host->currentView()->findChild<IconGlyph *>(QStringLiteral("vkToastIcon"));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->codePoint(), c.icon) << int(c.type);
    }
}

TEST(ToastOverDialogTest, AToastStandsAboveTheScrimOfADialogOpenedBeforeOrAfterIt)
{
    // As in the program: the host's view is a child of the window that dialogs cover.
    QWidget window;
    window.resize(420, 640);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new QWidget(&window);
    layout->addWidget(view);
    auto *toasts = new ToastHost(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A point of the pill's own ground, above its text.
    auto pillColour = [&] {
        QWidget *pill = toasts->currentView();
        const QPoint at = pill->mapTo(&window, QPoint(pill->width() / 2, 3));
        // The grab draws the window with its children in stacking order, so a scrim lying over the
        // pill would tint this pixel away from the accent colour.
        return window.grab().toImage().pixelColor(at);
    };
    const QColor accent = AppColors::color(AppColors::accent);

    auto *before = new OverlayDialog(view);
    before->open();
    toasts->showToast(QStringLiteral("Please enter party name"), ToastType::warning);
    EXPECT_EQ(pillColour(), accent);
    before->dismiss();

    // The reverse order: the toast stands first, and the dialog opened next must not cover it.
    toasts->showToast(QStringLiteral("Please choose a future date and time"), ToastType::warning);
    auto *after = new OverlayDialog(view);
    after->open();
    EXPECT_EQ(pillColour(), accent);
    after->dismiss();
}

} // namespace
} // namespace vk
