/*
 * Drives a notes screen through its widgets, then checks the layout and painting of a single note
 * card on its own. The screen tests add their notes before they open the screen, act by mouse,
 * keys and object names, and read the outcome from the two columns, the stored notes, the open
 * dialog or the navigator's top page. Pinning, confirmed deletes and link taps finish later, so
 * those tests wait on a condition before they check. The card tests need no screen: they build a
 * layout from a note, a width, a font and a direction.
 */
#include "app/screens/notes/note_cards.h"
#include "app/screens/notes/note_editor_page.h"
#include "app/screens/notes/notes_screen.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_title_bar.h"
#include "tests/notes/notes_fixture.h"
#include "tests/support/drawn_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace vk::test {
namespace {

// Lets a test speak of cards by title and of the parts of a card by name, so that it holds no row
// numbers or pixel positions of its own where a click is meant.
class NotesList : public NotesScreens {
public:
    NotesScreen *open()
    {
        // The back callback just counts. Pressing Back therefore leaves the screen on the
        // navigator, and a test reads the press from backs.
        auto *screen = new NotesScreen(*notes, *auth, {.onBack = [this] { ++backs; }});
        nav->push(screen);
        return screen;
    }
    static QStringList titles(const QList<NoteModel> &cards)
    {
        QStringList out;
        // A note without a title gives an empty string instead of being skipped, so positions in
        // the result match positions in the column.
        for (const NoteModel &c : cards)
            out.append(c.title.value_or(QString()));
        return out;
    }
    // The row of the shown note with that title.
    static int rowOf(NotesScreen *screen, const QString &title)
    {
        // Rows run through both columns as one sequence, in the order of shown(). With two notes
        // of the same title the first one wins, and -1 means that no shown note has the title.
        const QList<NoteModel> &shown = screen->model()->shown();
        for (int r = 0; r < shown.size(); ++r)
            if (shown[r].title == title)
                return r;
        return -1;
    }
    // The piece counts the runs of a card's text and matters for links. The other parts are asked
    // for with -1.
    static void click(NotesScreen *screen, const QString &title, NoteCardLayout::Part part, int piece = -1)
    {
        NoteCardsView *view = screen->cardsView();
        const QRect r = view->partRect(rowOf(screen, title), part, piece);
        // A fatal assertion returns from this helper alone. The test that called it goes on to its
        // next line.
        ASSERT_TRUE(r.isValid());
        // A click meant for the card as a whole lands 10 px in from its top left corner, while
        // pin, remove and link are hit at their centre. The rectangle is taken in viewport
        // coordinates, so the event goes to the viewport and not to the view itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, part == NoteCardLayout::Part::card ? r.topLeft() + QPoint(10, 10) : r.center());
    }
    int backs = 0;
};

TEST_F(NotesList, ColumnsSearchAndEmptyState)
{
    addNote(QStringLiteral("A"), QStringLiteral("abc"), 0, QStringLiteral("2025-01-03 10:00:00.000000"));
    addNote(QStringLiteral("B"), QString(), 0, QStringLiteral("2025-01-02 10:00:00.000000"));
    addNote(QStringLiteral("C"), QStringLiteral("x y"), 0, QStringLiteral("2025-01-01 10:00:00.000000"));
    NotesScreen *screen = open();
    // The dates fall from A to C, so the newest note comes first. The first and third notes are
    // expected in column 0 and the second in column 1.
    EXPECT_EQ(titles(screen->cards(0)), QStringList({"A", "C"}));
    EXPECT_EQ(titles(screen->cards(1)), QStringList({"B"}));
    auto *badge = screen->findChild<QLabel *>(QStringLiteral("notesCount"));
    EXPECT_EQ(badge->text(), QStringLiteral("3"));

    auto *search = screen->findChild<QLineEdit *>(QStringLiteral("notesSearch"));
    auto *clear = screen->findChild<QToolButton *>(QStringLiteral("notesSearchClear"));
    EXPECT_FALSE(clear->isVisibleTo(screen));
    // Typed in capitals on purpose: "ABC" is in no title and matches note A by its content "abc",
    // which shows that the search reads the content and ignores case.
    QTest::keyClicks(search, QStringLiteral("ABC"));
    EXPECT_EQ(titles(screen->cards(0)), QStringList({"A"}));
    EXPECT_TRUE(clear->isVisibleTo(screen));
    search->setText(QStringLiteral("zzz"));
    // The badge counts the notes that pass the search, not the stored ones: it goes from 3 to 0
    // here and back to 3 once the search is cleared.
    EXPECT_EQ(badge->text(), QStringLiteral("0"));
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("notesEmpty"))->isVisibleTo(screen));
    clear->click();
    EXPECT_EQ(badge->text(), QStringLiteral("3"));
    EXPECT_FALSE(screen->findChild<QWidget *>(QStringLiteral("notesEmpty"))->isVisibleTo(screen));

    screen->findChild<AppTitleBar *>()->backButton()->click();
    EXPECT_EQ(backs, 1);
}

TEST_F(NotesList, AnUntitledCardIsReadAsItIsPainted)
{
    addNote(QString(), QStringLiteral("call the bank"));
    NotesScreen *screen = open();
    const QModelIndex card = screen->model()->index(0, 0);
    // The accessible text uses the same placeholder that the card paints for a missing title, then
    // a comma and the content. A screen reader would otherwise start with nothing.
    EXPECT_EQ(card.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Untitled, call the bank"));
}

TEST_F(NotesList, PinMovesTheNoteToTheFront)
{
    addNote(QStringLiteral("Old"), QString(), 0, QStringLiteral("2025-01-01 10:00:00.000000"));
    addNote(QStringLiteral("New"), QString(), 0, QStringLiteral("2025-01-02 10:00:00.000000"));
    NotesScreen *screen = open();
    // New has the later date and so holds the first place. Old starts in column 1, which means
    // that nothing but the pin can bring it to column 0 below.
    ASSERT_EQ(titles(screen->cards(0)), QStringList({"New"}));
    EXPECT_NE(screen->cards(1).first().pined, 1);
    click(screen, QStringLiteral("Old"), NoteCardLayout::Part::pin);
    // The click returns before the pin is written and the list is rebuilt, so the test waits for
    // the two cards to change places.
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(screen->cards(0)) == QStringList({"Old"}); }, 5000));
    EXPECT_EQ(screen->cards(0).first().pined, 1);
    // The row is looked up again because the pin has just moved the note. A row number kept from
    // before the click would now name the other card.
    EXPECT_TRUE(screen->model()->index(rowOf(screen, QStringLiteral("Old"))).data(NotesListModel::pinnedRole).toBool());
    EXPECT_EQ(stored().first().pined, 1);
}

TEST_F(NotesList, DeleteAsksFirst)
{
    addNote(QStringLiteral("Keep"), QString());
    NotesScreen *screen = open();
    // The question is turned down first and accepted second, on the same card. The second pass
    // thereby also shows that a cancelled delete leaves the card able to ask again.
    for (bool confirm : {false, true}) {
        click(screen, QStringLiteral("Keep"), NoteCardLayout::Part::remove);
        ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog() != nullptr; }, 5000));
        auto *row = openDialog()->findChild<DialogActionRow *>();
        (confirm ? row->confirmButton() : row->cancelButton())->click();
        if (!confirm) {
            // Nothing is expected to happen after Cancel, so there is no condition to wait for.
            // Running events for 50 ms gives a mistaken delete the time to show itself.
            QTest::qWait(50);
            EXPECT_EQ(stored().size(), 1);
            EXPECT_EQ(screen->cards(0).size(), 1);
        }
    }
    // The confirmed delete runs after the click has returned. The card's disappearance is awaited
    // first, and the store is read after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cards(0).isEmpty(); }, 5000));
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(NotesList, CardOpensItsNoteAndPlusANewOne)
{
    addNote(QStringLiteral("Rent"), QStringLiteral("due"));
    NotesScreen *screen = open();
    click(screen, QStringLiteral("Rent"), NoteCardLayout::Part::card);
    auto *editor = qobject_cast<NoteEditorPage *>(nav->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->note()->title, QStringLiteral("Rent"));
    // The list must be on top again before the plus button is pressed, or the editor found next
    // could be the one opened for Rent.
    nav->pop();
    screen->findChild<QToolButton *>(QStringLiteral("notesAdd"))->click();
    editor = qobject_cast<NoteEditorPage *>(nav->top());
    ASSERT_NE(editor, nullptr);
    // An editor without a note is one that will make a new note. This is what sets the plus button
    // apart from a click on a card.
    EXPECT_FALSE(editor->note().has_value());
}

TEST_F(NotesList, TappedLinkOpensOrIsCopied)
{
    addNote(QStringLiteral("Shop"), QStringLiteral("call +880 1712 345678"));
    NotesScreen *screen = open();
    // Piece 1 is the phone number after "call ".
    click(screen, QStringLiteral("Shop"), NoteCardLayout::Part::link, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launcher->launches.size() == 1; }, 3000));
    // The address drops the blanks of the number and keeps its plus sign: "+880 1712 345678"
    // becomes "tel:+8801712345678".
    EXPECT_EQ(launcher->launches.first().first.toString(), QStringLiteral("tel:+8801712345678"));

    // With the launcher refusing, the same tap has to fall back to the clipboard. What is copied
    // is the number as the note has it, blanks included, and not the tel: address.
    launcher->refuseAll = true;
    click(screen, QStringLiteral("Shop"), NoteCardLayout::Part::link, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->writes == 1; }, 3000));
    EXPECT_EQ(clipboard->text(), QStringLiteral("+880 1712 345678"));
    EXPECT_EQ(toasts->currentMessage(), QStringLiteral("Copied: +880 1712 345678"));
}

TEST_F(NotesList, KeyboardActsOnTheFocusedCard)
{
    addNote(QStringLiteral("First"), QString(), 0, QStringLiteral("2025-01-02 10:00:00.000000"));
    addNote(QStringLiteral("Second"), QString(), 0, QStringLiteral("2025-01-01 10:00:00.000000"));
    NotesScreen *screen = open();
    NoteCardsView *view = screen->cardsView();
    auto *search = screen->findChild<QLineEdit *>(QStringLiteral("notesSearch"));
    search->setFocus();
    // The clear button is hidden while the search is empty: Tab goes on to the cards.
    QTest::keyClick(search, Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    // Row 0 is made current by hand, so the arrow key has a known start whatever the view chose
    // when it took the focus.
    view->setCurrentIndex(screen->model()->index(0));
    // First and Second stand side by side in the two columns, so one step to the right goes from
    // row 0 to row 1.
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->currentIndex().row(), 1);

    // The key acts on the current card, Second, and asks the same question as the card's own
    // remove part. The check on the remaining title proves that the right card went.
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog() != nullptr; }, 5000));
    openDialog()->findChild<DialogActionRow *>()->confirmButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model()->shown().size() == 1; }, 5000));
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().title, QStringLiteral("First"));

    // The dialog and the removal of the current row may both have moved the focus and the current
    // card, so the two are set anew before Return is sent.
    view->setFocus();
    view->setCurrentIndex(screen->model()->index(0));
    QTest::keyClick(view, Qt::Key_Return);
    auto *editor = qobject_cast<NoteEditorPage *>(nav->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->note()->title, QStringLiteral("First"));
}

TEST_F(NotesList, ColumnsStartOnTheReadingSide)
{
    addNote(QStringLiteral("A"), QString(), 0, QStringLiteral("2025-01-02 10:00:00.000000"));
    addNote(QStringLiteral("B"), QString(), 0, QStringLiteral("2025-01-01 10:00:00.000000"));
    NotesScreen *screen = open();
    NoteCardsView *view = screen->cardsView();
    // The position is asked from the view on each call, so the same lambda serves before and after
    // the direction changes.
    const auto left = [&](int row) { return view->visualRect(screen->model()->index(row)).left(); };
    EXPECT_LT(left(0), left(1));
    screen->setLayoutDirection(Qt::RightToLeft);
    // Row 0 is the left card in a left-to-right layout and the right card once mirrored. The order
    // of the rows themselves does not change.
    EXPECT_GT(left(0), left(1));
    // A click lands on the card drawn there.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(screen->model()->index(0)).center());
    auto *editor = qobject_cast<NoteEditorPage *>(nav->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->note()->title, QStringLiteral("A"));
}

TEST(NoteCard, HeightAndContentLimits)
{
    // Five characters with the blank: 400 repeats make 2000 characters, far past six lines, and 40
    // repeats make a title of 200.
    const QString word = QStringLiteral("word ");
    const struct {
        const char *name;
        QString title, content;
        int lines;
        bool cut;
    } cases[] = {
        {"title only", QStringLiteral("T"), QString(), 0, false},
        {"short content", QStringLiteral("T"), QStringLiteral("abc"), 1, false},
        {"long content is cut after six lines", QStringLiteral("T"), word.repeated(400), 6, true},
        {"a long title takes two lines", word.repeated(40), QStringLiteral("abc"), 1, false},
    };
    for (const auto &c : cases) {
        NoteModel note;
        note.title = c.title;
        note.content = c.content;
        // Every case uses a width of 190 px and the default font, so the line counts differ by the
        // text alone.
        const NoteCardLayout card(note, 190, QFont(), Qt::LeftToRight, QStringLiteral("Untitled"));
        EXPECT_GE(card.height(), NoteCardLayout::kMinHeight) << c.name;
        EXPECT_LE(card.height(), NoteCardLayout::kMaxHeight) << c.name;
        // The count is of lines kept after the limit. Without content it is 0 and nothing counts
        // as cut, while the 2000 characters stop at 6 lines and do count as cut.
        EXPECT_EQ(card.contentLines(), c.lines) << c.name;
        EXPECT_EQ(card.contentCut(), c.cut) << c.name;
        EXPECT_LE(card.titleLines().size(), 2) << c.name;
    }
    // The title is left unset, so the placeholder handed to the layout becomes the one title line.
    NoteModel untitled;
    EXPECT_EQ(NoteCardLayout(untitled, 190, QFont(), Qt::LeftToRight, QStringLiteral("Untitled")).titleLines(),
              QStringList({QStringLiteral("Untitled")}));
    NoteModel longTitle;
    longTitle.title = word.repeated(40);
    const QStringList lines = NoteCardLayout(longTitle, 190, QFont(), Qt::LeftToRight, {}).titleLines();
    ASSERT_EQ(lines.size(), 2);
    // U+2026 is the ellipsis. The title fills its two lines and the second must end with the mark,
    // so that a reader can tell that words are missing.
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
}

// A card lays its text and links out as one paragraph in the text's own direction, at
// the interface's leading side: numbers, phone numbers and a Latin sentence keep their
// order in a right-to-left interface.
TEST(NoteCard, TextAndLinksKeepTheirOrderAsOneParagraph)
{
    const struct {
        const char *name;
        QString content;
        Qt::LayoutDirection direction;
        QString word;      // a word on the line looked at
        QString shownAs;   // what stands on that line, left to right, in one piece
    } cases[] = {
        {"a Latin note in Arabic", QStringLiteral("Call +880 1711-000000 at 10:30, see www.example.org."),
         Qt::RightToLeft, QStringLiteral("Call"), QStringLiteral("Call +880 1711-000000 at 10:30, see www.example.org.")},
        {"the same in English", QStringLiteral("Call +880 1711-000000 at 10:30, see www.example.org."),
         Qt::LeftToRight, QStringLiteral("Call"), QStringLiteral("Call +880 1711-000000 at 10:30, see www.example.org.")},
        {"an amount with a thousands separator", QStringLiteral("ادفع 2,500 قبل الجمعة."), Qt::RightToLeft,
         QStringLiteral("2,"), QStringLiteral(" 2,500 ")},
        {"a phone number in Arabic", QStringLiteral("اتصل على +971 50 123 4567 أو زر www.example.com."),
         Qt::RightToLeft, QStringLiteral("50"), QStringLiteral(" +971 50 123 4567 ")},
    };
    for (const auto &c : cases) {
        NoteModel note;
        note.title = QStringLiteral("T");
        note.content = c.content;
        const NoteCardLayout card(note, 600, QFont(), c.direction, QStringLiteral("Untitled"));
        // The card paints onto a recorder in place of a screen, which keeps each drawn run of text
        // with its box. The checks below work on those runs.
        TextRecorder drawn(QSize(600, card.height()));
        {
            // The inner block ends the painter, and with it the painting, before the recorded runs
            // are read.
            QPainter painter(&drawn);
            painter.setLayoutDirection(c.direction);
            card.paint(&painter, QPoint(0, 0), false, false);
        }
        QRectF line;
        // The box of the last run that holds the word marks the height of the line to look at. The
        // title "T" contains none of these words, so it cannot be picked.
        for (const DrawnRun &r : drawn.runs())
            if (r.text.contains(c.word))
                line = r.box;
        // The box is still null when no run held the word, and the checks on the line would then
        // mean nothing.
        ASSERT_FALSE(line.isNull()) << c.name;
        const QString shown = drawn.visualText(line.top(), line.bottom());
        // The expected piece must appear unbroken, read from left to right. For the Arabic notes
        // it includes the blank on each side, so a number that was torn apart or turned round
        // would not match.
        EXPECT_TRUE(shown.contains(c.shownAs)) << c.name << ": " << shown.toStdString();
        // The line stands at the interface's leading side.
        qreal left = 1e9, right = -1e9;
        // A run belongs to the line when its vertical centre lies within it, so runs of different
        // heights still count. The start values lie far outside the card, and the first run found
        // replaces both.
        for (const DrawnRun &r : drawn.runs())
            if (r.box.center().y() >= line.top() && r.box.center().y() < line.bottom()) {
                left = std::min(left, r.box.left());
                right = std::max(right, r.box.right());
            }
        // The card is 600 px wide. A right-to-left line must reach past 570, and a left-to-right
        // one must begin before 30.
        if (c.direction == Qt::RightToLeft)
            EXPECT_GT(right, 600 - 30) << c.name;
        else
            EXPECT_LT(left, 30) << c.name;
    }
}

} // namespace
} // namespace vk::test
