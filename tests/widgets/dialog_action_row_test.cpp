/*
 * Checks the cancel and confirm pair of a dialog: how it blocks presses while busy, which side
 * each button takes, and where the cancel text comes from. makeRow builds the row with callbacks
 * that count into a Counts, so a test can tell a dropped press from a delivered one.
 */
#include "app/providers/app_lang.h"
#include "app/widgets/dialog_action_row.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"
#include "tests/widgets/widget_test_support.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace vk {
namespace {

struct Counts {
    int cancel = 0;
    int confirm = 0;
};

DialogActionRow *makeRow(QWidget *parent, Counts &counts, bool busy = false)
{
    // An empty cancelLabel selects the default text in the current language. The callbacks hold
    // counts by reference, so it must still exist at each press.
    auto *row = new DialogActionRow({.cancelLabel = std::nullopt,
                                     .confirmLabel = QStringLiteral("Delete"),
                                     .onCancel = [&counts] { ++counts.cancel; },
                                     .onConfirm = [&counts] { ++counts.confirm; },
                                     .confirmColor = QColor(0xEF4444),
                                     .busy = busy},
                                    parent);
    return row;
}

TEST(DialogActionRowTest, BusyRowTakesNoPressesAndShowsTheRing)
{
    QWidget window;
    Counts counts;
    DialogActionRow *row = makeRow(&window, counts, /*busy=*/true);
    window.resize(400, 80);
    row->resize(400, 60);
    window.show();

    QTest::mouseClick(row->cancelButton(), Qt::LeftButton);
    QTest::mouseClick(row->confirmButton(), Qt::LeftButton);
    // click() presses from code without a mouse event, so this second route is shown to be blocked
    // too.
    row->confirmButton()->click();
    EXPECT_EQ(counts.cancel, 0);
    EXPECT_EQ(counts.confirm, 0);
    EXPECT_TRUE(row->showsProgress());
    EXPECT_TRUE(row->confirmButton()->text().isEmpty());

    row->setBusy(false);
    EXPECT_FALSE(row->showsProgress());
    EXPECT_EQ(row->confirmButton()->text(), QStringLiteral("Delete"));
    QTest::mouseClick(row->cancelButton(), Qt::LeftButton);
    QTest::mouseClick(row->confirmButton(), Qt::LeftButton);
    // Exactly one each: the presses made while busy were dropped, not kept for later.
    EXPECT_EQ(counts.cancel, 1);
    EXPECT_EQ(counts.confirm, 1);
}

TEST(DialogActionRowTest, CancelComesFirstInReadingOrder)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QWidget window;
        window.setLayoutDirection(direction);
        Counts counts;
        DialogActionRow *row = makeRow(&window, counts);
        row->setGeometry(0, 0, 400, 60);
        window.resize(400, 60);
        window.show();
        // x runs from the left edge in both directions, so a mirrored row shows as cancel having
        // the larger x.
        const int cancelX = row->cancelButton()->geometry().x();
        const int confirmX = row->confirmButton()->geometry().x();
        if (direction == Qt::RightToLeft)
            EXPECT_GT(cancelX, confirmX) << "Arabic puts cancel on the right";
        else
            EXPECT_LT(cancelX, confirmX);
        EXPECT_EQ(row->cancelButton()->width(), row->confirmButton()->width());
    }
}

TEST(DialogActionRowTest, DefaultCancelLabelFollowsTheLanguage)
{
    test::FakePreferenceStore store;
    AppLang lang(&store);
    QWidget window;
    // The row is not given the language itself; it gets it through its parent window.
    lang.provideTo(&window);
    Counts counts;
    DialogActionRow *row = makeRow(&window, counts);
    EXPECT_EQ(row->cancelButton()->text(), QStringLiteral("Cancel"));

    test::runTask(lang.setLang(QStringLiteral("bn")));
    QCoreApplication::processEvents();
    const QString bengali = AppLang::textIn(QStringLiteral("bn"), u"cancel");
    // Without this, a lookup that fell back to English would let the next check pass with nothing
    // changed.
    EXPECT_NE(bengali, QStringLiteral("Cancel"));
    EXPECT_EQ(row->cancelButton()->text(), bengali);

    auto *labelled = new DialogActionRow({.cancelLabel = QStringLiteral("Keep & close"),
                                          .confirmLabel = QStringLiteral("Go")},
                                         &window);
    // "&" shows as typed instead of marking a shortcut.
    EXPECT_EQ(labelled->cancelButton()->text(), QStringLiteral("Keep && close"));
}

} // namespace
} // namespace vk
