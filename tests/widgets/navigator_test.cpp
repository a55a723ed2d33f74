/*
 * Checks a stack of pages in which just the top one shows. Code changes the stack directly with
 * push, pop, replace and replaceAll, while a user's back action goes through maybePop, which first
 * deals with an open dialog and then asks a page that implements BackHandler. Pages taken off the
 * stack may be deleted later, so tests flush pending deletions before they look for null pointers.
 */
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"
#include "tests/support/run_task.h"
#include "tests/widgets/widget_test_support.h"

#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

namespace vk {
namespace {

// A page that counts how often it is asked and always gives the answer set at construction.
class GuardedPage : public QWidget, public BackHandler {
public:
    explicit GuardedPage(bool allow)
        : m_allow(allow)
    {
    }
    QCoro::Task<bool> handleBack() override
    {
        ++asked;
        co_return m_allow;
    }
    int asked = 0;

private:
    bool m_allow;
};

class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nav = new Navigator(&window);
        window.resize(400, 600);
        // No layout manages the navigator, so it is sized by hand to fill the window.
        nav->resize(400, 600);
        window.show();
    }
    QWidget window;
    Navigator *nav = nullptr;
};

TEST_F(NavigatorTest, ReplaceAllLeavesOneRoute)
{
    // QPointer turns null when its widget is deleted, which shows that the navigator disposed of
    // the pages.
    QPointer<QWidget> a = new QWidget, b = new QWidget, c = new QWidget;
    nav->push(a);
    nav->push(b);
    nav->push(c);
    ASSERT_EQ(nav->depth(), 3);

    auto *login = new QWidget;
    nav->replaceAll(login);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->top(), login);
    EXPECT_TRUE(login->isVisible());
    EXPECT_FALSE(nav->canPop());
    test::flushDeletes();
    EXPECT_TRUE(a.isNull() && b.isNull() && c.isNull());
}

TEST_F(NavigatorTest, PushPopReplaceShowOnlyTheTop)
{
    auto *home = new QWidget;
    QPointer<QWidget> detail = new QWidget;
    nav->push(home);
    nav->push(detail);
    EXPECT_TRUE(detail->isVisible());
    EXPECT_FALSE(home->isVisible());

    auto *editor = new QWidget;
    nav->replace(editor);
    // Replacing swaps the top alone: home, detail becomes home, editor.
    EXPECT_EQ(nav->routes(), (QList<QWidget *>{home, editor}));

    EXPECT_TRUE(nav->pop());
    EXPECT_EQ(nav->top(), home);
    EXPECT_TRUE(home->isVisible());
    // The first page stays: there is nothing to go back to.
    EXPECT_FALSE(nav->pop());
    EXPECT_EQ(nav->depth(), 1);
    test::flushDeletes();
    EXPECT_TRUE(detail.isNull());
}

TEST_F(NavigatorTest, BackActionAsksThePageWhichMayRefuse)
{
    nav->push(new QWidget);
    auto *refusing = new GuardedPage(false);
    nav->push(refusing);
    EXPECT_FALSE(test::runTask(nav->maybePop()));
    EXPECT_EQ(refusing->asked, 1);
    EXPECT_EQ(nav->depth(), 2);

    // The code's own pop is never refused.
    EXPECT_TRUE(nav->pop());

    auto *willing = new GuardedPage(true);
    nav->push(willing);
    EXPECT_TRUE(test::runTask(nav->maybePop()));
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(NavigatorTest, BackActionClosesAnOpenDialogFirst)
{
    nav->push(new QWidget);
    nav->push(new QWidget);
    auto *dialog = new OverlayDialog(nav);
    // Starts the wait for an answer, which also opens the dialog, and keeps the result for later.
    test::Started<std::optional<QVariant>> answer(dialog->answer());

    EXPECT_TRUE(test::runTask(nav->maybePop()));
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.value().has_value());
    // The back action was used up by the dialog, so both pages remain.
    EXPECT_EQ(nav->depth(), 2);

    // A progress overlay is not closed by the back action, and the page stays too.
    auto *progress = ProgressOverlay::showOver(nav);
    EXPECT_FALSE(test::runTask(nav->maybePop()));
    EXPECT_TRUE(progress->isOpen());
    EXPECT_EQ(nav->depth(), 2);
    progress->dismiss();
}

TEST_F(NavigatorTest, TheOnlyPageIsAskedByEveryBackInputAndStays)
{
    auto *first = new GuardedPage(true);
    auto *field = new QLineEdit(first);
    nav->push(first);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    // A willing first page is asked, yet stays: there is nothing under it.
    EXPECT_FALSE(test::runTask(nav->maybePop()));
    EXPECT_EQ(first->asked, 1);
    // Alt+Left, Escape that the focused field leaves alone, the mouse back button.
    QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
    // The count is waited for, as the page need not be asked before the key call returns. It must
    // rise by one per input: 2, 3, then 4.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->asked == 2; }, 1000));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->asked == 3; }, 1000));
    QTest::mouseClick(first, Qt::BackButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->asked == 4; }, 1000));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->top(), first);
}

TEST_F(NavigatorTest, OfFindsTheNearestNavigator)
{
    auto *page = new QWidget;
    auto *inner = new QWidget(page);
    nav->push(page);
    // The search goes up through the parents: inner, page, then the navigator. The window lies
    // above it, so the search from there finds none.
    EXPECT_EQ(Navigator::of(inner), nav);
    EXPECT_EQ(Navigator::of(&window), nullptr);
}

} // namespace
} // namespace vk
