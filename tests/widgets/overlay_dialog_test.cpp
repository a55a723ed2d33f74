#include "app/widgets/dialog_action_row.h"
#include "app/widgets/overlay_dialog.h"
#include "tests/widgets/widget_test_support.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vk {
namespace {

class OverlayDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = new QWidget;
        window->resize(480, 640);
        window->show();
    }
    void TearDown() override
    {
        delete window.data();
        test::flushDeletes();
    }

    OverlayDialog *dialogWithText()
    {
        auto *dialog = new OverlayDialog(window);
        dialog->contentLayout()->addWidget(new QLabel(QStringLiteral("Delete this party?")));
        return dialog;
    }

    QPointer<QWidget> window;
};

TEST_F(OverlayDialogTest, ClickOutsideClosesWithNoAnswer)
{
    QPointer<OverlayDialog> dialog = dialogWithText();
    test::Started<std::optional<QVariant>> answer(dialog->answer());
    ASSERT_TRUE(dialog->isOpen());
    EXPECT_EQ(dialog->geometry(), window->rect());

    // A press on the panel itself keeps it open.
    const QRect panel = dialog->panel()->geometry();
    QTest::mouseClick(dialog, Qt::LeftButton, {}, panel.topLeft() + QPoint(4, 4));
    EXPECT_TRUE(dialog->isOpen());

    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.value().has_value());
    test::flushDeletes();
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(OverlayDialogTest, AcceptedAnswerReachesTheCaller)
{
    OverlayDialog *dialog = dialogWithText();
    test::Started<std::optional<QVariant>> answer(dialog->answer());
    dialog->accept(42);
    ASSERT_TRUE(answer.wait());
    ASSERT_TRUE(answer.value().has_value());
    EXPECT_EQ(answer.value()->toInt(), 42);
}

TEST_F(OverlayDialogTest, EscapeDismissesButNotAProgressOverlay)
{
    OverlayDialog *dialog = dialogWithText();
    test::Started<std::optional<QVariant>> answer(dialog->answer());
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.value().has_value());

    ProgressOverlay *progress = ProgressOverlay::showOver(window, QStringLiteral("Backing up"));
    test::Started<std::optional<QVariant>> progressDone(progress->answer());
    QTest::mouseClick(progress, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(progress, Qt::Key_Escape);
    QTest::qWait(20);
    EXPECT_TRUE(progress->isOpen());
    EXPECT_FALSE(progressDone.done());
    progress->dismiss();
    EXPECT_TRUE(progressDone.wait());
}

TEST_F(OverlayDialogTest, WindowClosedUnderAWaitingCallerAnswersNone)
{
    OverlayDialog *dialog = dialogWithText();
    test::Started<std::optional<QVariant>> answer(dialog->answer());
    delete window.data();
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.value().has_value());
}

TEST_F(OverlayDialogTest, ConfirmDialogAnswersOnlyConfirmAsYes)
{
    const auto run = [this](auto act) {
        test::Started<bool> confirmed(showConfirmDialog(
            window, {.title = QStringLiteral("Delete"), .message = QStringLiteral("Sure?"),
                     .confirmLabel = QStringLiteral("Delete")}));
        OverlayDialog *dialog = OverlayDialog::topOpenIn(window);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return false;
        act(dialog, dialog->findChild<DialogActionRow *>());
        EXPECT_TRUE(confirmed.wait());
        return confirmed.value();
    };
    EXPECT_TRUE(run([](OverlayDialog *, DialogActionRow *row) {
        QTest::mouseClick(row->confirmButton(), Qt::LeftButton);
    }));
    EXPECT_FALSE(run([](OverlayDialog *, DialogActionRow *row) {
        QTest::mouseClick(row->cancelButton(), Qt::LeftButton);
    }));
    EXPECT_FALSE(run([](OverlayDialog *dialog, DialogActionRow *) {
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    }));
}

TEST_F(OverlayDialogTest, MessageTallerThanTheWindowScrollsAndTheButtonsStayInView)
{
    window->resize(360, 320);
    QStringList sentences;
    for (int i = 1; i <= 40; ++i)
        sentences.append(QStringLiteral("Line %1 of a long message.").arg(i));
    test::Started<bool> answer(showConfirmDialog(
        window, {.title = QStringLiteral("Read this"),
                 .message = sentences.join(u'\n'),
                 .confirmLabel = QStringLiteral("OK")}));
    OverlayDialog *dialog = OverlayDialog::topOpenIn(window);
    ASSERT_NE(dialog, nullptr);
    QCoreApplication::processEvents();

    const QRect panel = dialog->panel()->geometry();
    EXPECT_TRUE(window->rect().contains(panel));
    auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("vkDialogMessageScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    auto *row = dialog->findChild<DialogActionRow *>();
    ASSERT_NE(row, nullptr);
    const QRect rowInPanel(row->mapTo(dialog->panel(), QPoint(0, 0)), row->size());
    EXPECT_TRUE(dialog->panel()->rect().contains(rowInPanel));
    EXPECT_GE(row->height(), row->minimumSizeHint().height());

    // A short message shows whole, with no scroll bar.
    dialog->dismiss();
    ASSERT_TRUE(answer.wait());
    test::Started<bool> shortAnswer(showConfirmDialog(
        window, {.title = QStringLiteral("Sure?"), .message = QStringLiteral("One line."),
                 .confirmLabel = QStringLiteral("OK")}));
    dialog = OverlayDialog::topOpenIn(window);
    ASSERT_NE(dialog, nullptr);
    QCoreApplication::processEvents();
    scroll = dialog->findChild<QScrollArea *>(QStringLiteral("vkDialogMessageScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    dialog->dismiss();
    ASSERT_TRUE(shortAnswer.wait());
}

TEST(OverlayDialogNoWindowTest, WithoutAWindowAnswersNoneAtOnce)
{
    auto *dialog = new OverlayDialog(nullptr);
    EXPECT_FALSE(dialog->hasHost());
    test::Started<std::optional<QVariant>> answer(dialog->answer());
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.value().has_value());
    test::flushDeletes();
}

} // namespace
} // namespace vk
