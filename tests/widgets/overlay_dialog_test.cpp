/*
 * Checks the modal layer that covers a window: how it closes, what its caller then receives, and
 * where focus, keys and clicks go meanwhile. answer() opens the dialog and gives a task;
 * test::Started runs it so that the test can act on the open dialog and then wait for the result.
 * A value means the dialog was accepted, an empty optional that it was closed in some other way.
 * showConfirmDialog reduces this to a bool.
 */
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/overlay_dialog.h"
#include "tests/widgets/widget_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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
        // On the heap, so that a test can delete it while a dialog is open.
        window = new QWidget;
        window->resize(480, 640);
        window->show();
    }
    void TearDown() override
    {
        // If the test already deleted the window, the QPointer is null and the delete does
        // nothing.
        delete window.data();
        test::flushDeletes();
    }

    // Returns a dialog that is not open yet; calling answer() opens it.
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
    // The dialog covers the whole window, so a click beside its panel still lands on the dialog
    // and not on the page.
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
    QTest::keyClick(progress, Qt::Key_Return);
    // Leaves time for a close that would happen a little later, so the checks below do not pass
    // too soon.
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
    // The caller is still waiting here. Its task has to finish with no value when the dialog goes
    // with its window, or it would hang for good.
    delete window.data();
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.value().has_value());
}

TEST_F(OverlayDialogTest, ConfirmDialogAnswersOnlyConfirmAsYes)
{
    // Opens a confirm dialog, lets act close it in its own way and returns the answer.
    const auto run = [this](auto act) {
        test::Started<bool> confirmed(showConfirmDialog(
            window, {.title = QStringLiteral("Delete"), .message = QStringLiteral("Sure?"),
                     .confirmLabel = QStringLiteral("Delete")}));
        // showConfirmDialog hands back the answer and not the dialog, so the open one is looked
        // up.
        OverlayDialog *dialog = OverlayDialog::topOpenIn(window);
        // ASSERT_NE would not compile here, as it returns without a value from a lambda that
        // returns bool; hence a check and a plain return.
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

// Enter presses the focused button, else the row's confirm button; a multi-line
// editor keeps it, and a line edit the dialog wired itself is not answered twice.
TEST_F(OverlayDialogTest, EnterPressesTheFocusedButtonOrElseTheConfirmButton)
{
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // opened leaves the focus where the dialog puts it; the others name the widget that should
    // have it when the key arrives.
    enum class Focus { opened, cancel, lineEdit, wiredLineEdit, multiLine };
    const struct {
        Focus focus;
        Qt::Key key;
        std::optional<QString> answer; // none: closed with no answer
        bool open;                     // still open after the key
    } cases[] = {
        {Focus::opened, Qt::Key_Return, QStringLiteral("confirm"), false},
        {Focus::opened, Qt::Key_Enter, QStringLiteral("confirm"), false},
        {Focus::opened, Qt::Key_Escape, std::nullopt, false},
        {Focus::cancel, Qt::Key_Return, QStringLiteral("cancel"), false},
        {Focus::lineEdit, Qt::Key_Return, QStringLiteral("confirm"), false},
        {Focus::wiredLineEdit, Qt::Key_Return, std::nullopt, true},
        {Focus::multiLine, Qt::Key_Return, std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.focus));
        auto *dialog = new OverlayDialog(window);
        QPointer<OverlayDialog> guard = dialog;
        auto *edit = new QLineEdit(dialog->panel());
        auto *notes = new QPlainTextEdit(dialog->panel());
        int wiredCalls = 0;
        if (c.focus == Focus::wiredLineEdit)
            QObject::connect(edit, &QLineEdit::returnPressed, dialog, [&wiredCalls] { ++wiredCalls; });
        auto *row = new DialogActionRow(
            {.confirmLabel = QStringLiteral("Save"),
             .onCancel = [guard] { guard->accept(QStringLiteral("cancel")); },
             .onConfirm = [guard] { guard->accept(QStringLiteral("confirm")); }},
            dialog->panel());
        // Editors not under test are hidden before the dialog opens, so it does not give them the
        // focus. With both hidden, the confirm button gets it.
        edit->setVisible(c.focus == Focus::lineEdit || c.focus == Focus::wiredLineEdit);
        notes->setVisible(c.focus == Focus::multiLine);
        dialog->contentLayout()->addWidget(edit);
        dialog->contentLayout()->addWidget(notes);
        dialog->contentLayout()->addWidget(row);
        test::Started<std::optional<QVariant>> answer(dialog->answer());
        if (c.focus == Focus::opened)
            EXPECT_EQ(QApplication::focusWidget(), row->confirmButton());
        if (c.focus == Focus::cancel)
            row->cancelButton()->setFocus(Qt::TabFocusReason);
        // The key goes to whatever holds the focus. The editor cases set none themselves and count
        // on the dialog opening in the editor that is shown.
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);

        QTest::keyClick(target, c.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->isOpen(), c.open);
        // Return has to leave these cases open, so the dialog is dismissed by hand or the wait
        // below would not end. That empty answer comes from the test and is not compared.
        if (c.open) {
            EXPECT_FALSE(answer.done());
            dialog->dismiss();
        }
        ASSERT_TRUE(answer.wait());
        if (!c.open) {
            EXPECT_EQ(answer.value().has_value(), c.answer.has_value());
            // Both are tested before use, since the check above reports a mismatch but does not
            // stop.
            if (answer.value() && c.answer)
                EXPECT_EQ(answer.value()->toString(), *c.answer);
        }
        // One call shows that the edit got the key, while the dialog, still open, did not answer
        // it too.
        if (c.focus == Focus::wiredLineEdit)
            EXPECT_EQ(wiredCalls, 1);
        test::flushDeletes();
    }

    test::Started<bool> confirmed(showConfirmDialog(
        window, {.title = QStringLiteral("Delete"), .confirmLabel = QStringLiteral("Delete")}));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(confirmed.wait());
    EXPECT_TRUE(confirmed.value());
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
    // Lets pending layout work finish before sizes are read.
    QCoreApplication::processEvents();

    const QRect panel = dialog->panel()->geometry();
    EXPECT_TRUE(window->rect().contains(panel));
    auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("vkDialogMessageScroll"));
    ASSERT_NE(scroll, nullptr);
    // A scroll range above 0 means the text is taller than its view.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    auto *row = dialog->findChild<DialogActionRow *>();
    ASSERT_NE(row, nullptr);
    const QRect rowInPanel(row->mapTo(dialog->panel(), QPoint(0, 0)), row->size());
    EXPECT_TRUE(dialog->panel()->rect().contains(rowInPanel));
    // The row must not be squeezed to make room for the message.
    EXPECT_GE(row->height(), row->minimumSizeHint().height());

    // A short message shows whole, with no scroll bar.
    dialog->dismiss();
    ASSERT_TRUE(answer.wait());
    test::Started<bool> shortAnswer(showConfirmDialog(
        window, {.title = QStringLiteral("Sure?"), .message = QStringLiteral("One line."),
                 .confirmLabel = QStringLiteral("OK")}));
    // Looked up again, as the pointers from before belong to the dialog just closed.
    dialog = OverlayDialog::topOpenIn(window);
    ASSERT_NE(dialog, nullptr);
    QCoreApplication::processEvents();
    scroll = dialog->findChild<QScrollArea *>(QStringLiteral("vkDialogMessageScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    dialog->dismiss();
    ASSERT_TRUE(shortAnswer.wait());
}

TEST_F(OverlayDialogTest, ADialogThatAsksForAFieldOpensWithItsFocusThere)
{
    // The focus before the dialog, where it returns.
    auto *outside = new QLineEdit(window);
    // A child added to a window already shown stays hidden until it is shown itself, and could not
    // take the focus.
    outside->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    outside->setFocus();
    ASSERT_TRUE(outside->hasFocus());

    // As a picker is built: a close button first in the panel, then the search field
    // that asks for the focus while the dialog is still hidden.
    auto *dialog = new OverlayDialog(window);
    auto *close = new QPushButton(QStringLiteral("Close"), dialog->panel());
    dialog->contentLayout()->addWidget(close);
    auto *search = new QLineEdit(dialog->panel());
    dialog->contentLayout()->addWidget(search);
    // The close button comes first in the panel, so a dialog that chose the first widget would
    // lose this request.
    search->setFocus();
    test::Started<std::optional<QVariant>> answer(dialog->answer());
    EXPECT_EQ(QApplication::focusWidget(), search);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("880"));
    EXPECT_EQ(search->text(), QStringLiteral("880"));

    dialog->dismiss();
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(QApplication::focusWidget(), outside);
}

TEST_F(OverlayDialogTest, ASecondClickOnAClosingDialogNeverReachesThePageUnderIt)
{
    auto *under = new QPushButton(QStringLiteral("A party"), window);
    // Fills the window, so a click let through at either point would be counted.
    under->setGeometry(window->rect());
    int underClicks = 0;
    QObject::connect(under, &QPushButton::clicked, [&] { ++underClicks; });
    under->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    auto *dialog = new OverlayDialog(window);
    auto *save = new QPushButton(QStringLiteral("Save Party"), dialog->panel());
    dialog->contentLayout()->addWidget(save);
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog] { dialog->accept(true); });
    test::Started<std::optional<QVariant>> answer(dialog->answer());
    // Taken while the dialog is open, in the window's coordinates, since later clicks use the same
    // point after it has closed.
    const QPoint onSave = save->mapTo(window, save->rect().center());
    const QPoint onScrim(4, 4);

    // Clicks go through the window, which finds the widget under the pointer.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onSave);
    ASSERT_TRUE(answer.wait());
    // The answer has arrived, but these clicks follow 30 ms apart, as the second half of a double
    // click would.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onSave, 30);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onScrim, 30);
    EXPECT_EQ(underClicks, 0);

    // Past a double-click's time the page takes clicks again.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onSave, 600);
    // Also proves that the point does reach the button, so the zero above came from blocking and
    // not from a missed click.
    EXPECT_EQ(underClicks, 1);
}

TEST(OverlayDialogNoWindowTest, WithoutAWindowAnswersNoneAtOnce)
{
    // With no window to cover, there is nothing a user could press, so answer() has to finish by
    // itself instead of waiting for input.
    auto *dialog = new OverlayDialog(nullptr);
    EXPECT_FALSE(dialog->hasHost());
    test::Started<std::optional<QVariant>> answer(dialog->answer());
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.value().has_value());
    test::flushDeletes();
}

} // namespace
} // namespace vk
