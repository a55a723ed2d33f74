/*
 * Drives the note editor through its named child widgets and checks what reaches the database. A
 * test pushes a page over the fixture's `home` widget, edits its fields, leaves by `back()` or a
 * button, and reads the result with `stored()` or `storedNote()`. Button clicks start work that
 * may end later, so the tests poll until `home` is on top again, or until a toast appears when the
 * write fails.
 */
#include "app/screens/notes/note_editor_page.h"
#include "tests/notes/notes_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

namespace vk::test {
namespace {

class NoteEditor : public NotesScreens {
public:
    // Without a note the page starts a new one. The optional provider replaces the fixture's own,
    // which lets a test give the page one whose writes fail. The page is handed to the navigator,
    // so callers don't delete it.
    NoteEditorPage *open(std::optional<NoteModel> note = std::nullopt, NotesProvider *provider = nullptr)
    {
        auto *page = new NoteEditorPage(provider ? *provider : *notes, *auth, std::move(note));
        nav->push(page);
        return page;
    }
    static QLineEdit *title(NoteEditorPage *p) { return p->findChild<QLineEdit *>(QStringLiteral("noteTitleField")); }
    static QPlainTextEdit *content(NoteEditorPage *p)
    {
        return p->findChild<QPlainTextEdit *>(QStringLiteral("noteContentField"));
    }
    static QToolButton *button(NoteEditorPage *p, const char *name)
    {
        return p->findChild<QToolButton *>(QString::fromLatin1(name));
    }
    // Waits for the whole leave step, including the save it triggers, so the database can be read
    // right after.
    void back() { runTask(nav->maybePop()); }
    // An unknown id gives a default note instead of a failure, so a missing row shows up in the
    // comparison that follows.
    NoteModel storedNote(qint64 id)
    {
        for (const NoteModel &n : stored())
            if (n.id == id)
                return n;
        return {};
    }
};

TEST_F(NoteEditor, NewNoteIsStoredTrimmedOnLeave)
{
    NoteEditorPage *page = open();
    title(page)->setText(QStringLiteral("  Shopping  "));
    back();
    EXPECT_EQ(nav->top(), home);
    const QList<NoteModel> all = stored();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].title, QStringLiteral("Shopping"));
    // Content that was never typed may be stored as null or as an empty text; both are accepted.
    EXPECT_EQ(all[0].content.value_or(QString()), QString());
    EXPECT_EQ(all[0].pined, 0);
    EXPECT_EQ(all[0].syncStatus, QStringLiteral("pending_insert"));
    EXPECT_EQ(all[0].userId, kUser);
    // The expected date comes from the fake clock, whose microseconds are divided by 1000 to get
    // milliseconds. At 14:07 UTC on 5 March it is March in every time zone, so the month check
    // below doesn't depend on the machine.
    EXPECT_EQ(all[0].noteDate, noteDateText(QDateTime::fromMSecsSinceEpoch(clock->nowMicros() / 1000)));
    EXPECT_TRUE(all[0].noteDate->contains(QStringLiteral("Mar 2025")));
}

TEST_F(NoteEditor, BlankNoteIsNeverStored)
{
    // Both ways out are tried, the save button and going back. Blanks and line breaks alone count
    // as nothing written.
    for (bool check : {true, false}) {
        NoteEditorPage *page = open();
        title(page)->setText(QStringLiteral("   "));
        content(page)->setPlainText(QStringLiteral(" \n "));
        if (check)
            button(page, "noteSaveButton")->click();
        else
            back();
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() == home; }, 3000));
    }
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(NoteEditor, ExistingNoteIsWrittenOnlyAfterAChange)
{
    const qint64 id = addNote(QStringLiteral("Rent"), QStringLiteral("due"));
    const NoteModel before = storedNote(id);

    // Unchanged: leaving writes nothing.
    open(before);
    back();
    EXPECT_EQ(nav->top(), home);
    EXPECT_EQ(storedNote(id), before);

    // Changed and confirmed twice quickly: one write, and the pop that follows does not save again.
    NoteEditorPage *page = open(before);
    content(page)->setPlainText(QStringLiteral("paid"));
    // Only the difference is checked, so writes counted earlier don't matter.
    const int writesBefore = notes->mutationCount();
    button(page, "noteSaveButton")->click();
    button(page, "noteSaveButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() == home; }, 3000));
    // Gives a second, late write time to happen before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(notes->mutationCount() - writesBefore, 1);
    const NoteModel after = storedNote(id);
    EXPECT_EQ(after.content, QStringLiteral("paid"));
    // An edit keeps the creation time and marks the note for upload as an update.
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_EQ(after.syncStatus, QStringLiteral("pending_update"));
}

TEST_F(NoteEditor, PinAndDelete)
{
    const qint64 id = addNote(QStringLiteral("Rent"), QString());
    NoteEditorPage *page = open(storedNote(id));
    button(page, "notePinButton")->click();
    // The `pinned` property turning true is the sign that the pin has gone through; only then does
    // the test leave the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(page, "notePinButton")->property("pinned").toBool(); }, 3000));
    back();
    EXPECT_EQ(nav->top(), home);
    EXPECT_EQ(storedNote(id).pined, 1);

    page = open(storedNote(id));
    // Leaves an unsaved change on the page, so the test would notice if closing after the delete
    // saved the note again.
    title(page)->setText(QStringLiteral("changed, then deleted"));
    button(page, "noteDeleteButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() == home; }, 3000));
    // Leaves time for such a late save to show up in the table.
    QTest::qWait(20);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(NoteEditor, FailedWritesShowAnErrorAndKeepThePage)
{
    const qint64 id = addNote(QStringLiteral("Rent"), QStringLiteral("due"));
    // The note itself comes from the working database; only the page's writes go to the broken
    // one.
    std::unique_ptr<NotesProvider> broken = brokenNotes();
    NoteEditorPage *page = open(storedNote(id), broken.get());
    content(page)->setPlainText(QStringLiteral("paid"));
    struct Step {
        const char *button;
        const char *toast;
    };
    const Step steps[] = {
        {"noteSaveButton", "Could not save. Nothing was changed."},
        {"notePinButton", "Could not save. Nothing was changed."},
        {"noteDeleteButton", "Could not delete. Nothing was removed."},
    };
    for (const Step &step : steps) {
        // Hides the toast of the step before, so the one found below was raised by this step.
        toasts->hideCurrent();
        button(page, step.button)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return toasts->isShowing(); }, 3000)) << step.button;
        EXPECT_EQ(toasts->currentType(), ToastType::error);
        EXPECT_EQ(toasts->currentMessage(), QString::fromUtf8(step.toast));
        EXPECT_EQ(nav->top(), page);
        // A failed write must release the page again. Otherwise the next step's click, or a second
        // try by the user, would have no effect.
        EXPECT_FALSE(page->isSaving());
        EXPECT_TRUE(button(page, "noteSaveButton")->isEnabled());
    }
    // Leaving after a failed save keeps the page and its text.
    toasts->hideCurrent();
    back();
    EXPECT_EQ(nav->top(), page);
    EXPECT_EQ(content(page)->toPlainText(), QStringLiteral("paid"));
    // Read from the working database, which still holds the old text.
    EXPECT_EQ(storedNote(id).content, QStringLiteral("due"));
}

TEST_F(NoteEditor, ShareText)
{
    struct Case {
        const char *title, *content, *text, *subject;
    };
    // Title and content are trimmed and joined by an empty line: " T " and " b " give "T\n\nb".
    // With a title but no content the line breaks stay, giving "T\n\n". With no title the content
    // stands alone and the subject becomes "Note".
    const Case cases[] = {
        {"", "abc", "abc", "Note"},
        {"T", "", "T\n\n", "T"},
        {" T ", " b ", "T\n\nb", "T"},
    };
    for (const Case &c : cases) {
        NoteEditorPage *page = open();
        title(page)->setText(QString::fromUtf8(c.title));
        content(page)->setPlainText(QString::fromUtf8(c.content));
        shareSheet->requests.clear();
        runTask(page->share());
        ASSERT_EQ(shareSheet->requests.size(), 1);
        EXPECT_EQ(shareSheet->requests[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(shareSheet->requests[0].subject, QString::fromUtf8(c.subject));
        // Emptying both fields makes the page blank before it is left, so no shared text ends up
        // as a stored note.
        title(page)->clear();
        content(page)->clear();
        nav->pop();
    }
    // The list was cleared before the last share in the loop, so the one request still in it
    // belongs to that case.
    NoteEditorPage *page = open();
    runTask(page->share());
    EXPECT_EQ(shareSheet->requests.size(), 1); // nothing to share: the sheet is not asked
    nav->pop();
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(NoteEditor, ReadViewShowsLinksUntilTapped)
{
    const qint64 id = addNote(QStringLiteral("Shop"), QStringLiteral("see www.shop.example."));
    NoteEditorPage *page = open(storedNote(id));
    EXPECT_FALSE(page->isEditingContent());
    ASSERT_EQ(page->contentPieces().size(), 3);
    EXPECT_EQ(page->contentPieces()[1].address, QStringLiteral("http://www.shop.example"));
    page->startEditingContent();
    EXPECT_TRUE(page->isEditingContent());
    // Moving the focus to the title ends editing and brings the read view back.
    title(page)->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isEditingContent(); }, 3000));
    nav->pop();
}

TEST_F(NoteEditor, EveryKeyTypedIntoTheReadViewIsKept)
{
    NoteEditorPage *page = open();
    // Keyboard focus needs an active window; without one `focusWidget()` would not give the field
    // under test.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    title(page)->setFocus();
    QTest::keyClicks(title(page), QStringLiteral("Call"));
    QTest::keyClick(title(page), Qt::Key_Tab);
    // Tab leads to the read view, not to the text field. The first key pressed there has to open
    // the field and also be kept, so the focus widget is looked up again for every key.
    ASSERT_EQ(QApplication::focusWidget(), page->findChild<QWidget *>(QStringLiteral("noteReadView")));
    // Keys go where the focus is, as the window system sends them.
    for (const QChar c : QStringLiteral("onetwothree four"))
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    EXPECT_TRUE(page->isEditingContent());
    back();
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored()[0].content, QStringLiteral("onetwothree four"));
}

TEST_F(NoteEditor, TheReadViewReadsOutTheNote)
{
    const qint64 id = addNote(QStringLiteral("Shop"), QStringLiteral("milk"));
    NoteEditorPage *page = open(storedNote(id));
    auto *readView = page->findChild<QWidget *>(QStringLiteral("noteReadView"));
    // A screen reader gets the note's text as the description of the read view.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(readView)->text(QAccessible::Description), QStringLiteral("milk"));
    nav->pop();
}

} // namespace
} // namespace vk::test
