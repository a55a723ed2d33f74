/*
 * Drives the add and edit page for a transaction through its widgets, then reads the stored rows
 * back to check what a save, a failed save or a deletion left in the database. The shared steps
 * run in a fixed order: push a page, set the fields, save and wait for an outcome, read the single
 * row. Tests that start from an existing entry insert it straight into the database and reload
 * before they open the page on it. Where a test hands the page a local provider or ledger, it pops
 * the page before that local goes out of scope.
 */
#include "app/screens/transactions/add_edit_transaction_screen.h"
#include "app/screens/transactions/date_pick_dialog.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/elided_label.h"
#include "tests/transactions/ledger_screen_fixture.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace vk::test {
namespace {

// Adds the steps the tests share to the ledger fixture. Widgets are looked up by object name, and
// findChild returns null for a name it does not find, so renaming one in the page makes these
// tests crash rather than fail with a message.
class Editor : public LedgerScreens {
public:
    // Default options give a new received entry, which is why amounts land in credit in the tests
    // that pass none. The returned pointer is compared with nav->top() to tell whether the page is
    // still open.
    AddEditTransactionScreen *open(AddEditTransactionOptions options = {})
    {
        auto *editor = new AddEditTransactionScreen(deps(), std::move(options));
        nav->push(editor);
        return editor;
    }
    static QPushButton *saveButton(QWidget *editor)
    {
        return editor->findChild<QPushButton *>(QStringLiteral("saveButton"));
    }
    static QLineEdit *amountField(QWidget *editor) { return editor->findChild<QLineEdit *>(QStringLiteral("amountField")); }
    // Types the amount, presses save and waits until the page closed or a toast showed.
    void save(AddEditTransactionScreen *editor, const QString &amount)
    {
        // The page may be deleted while the wait below runs the event loop. The guarded pointer
        // then turns null, which still differs from the page now on top, so the wait ends as it
        // should.
        QPointer<AddEditTransactionScreen> page = editor;
        amountField(editor)->setText(amount);
        // A toast left over from an earlier step would end the wait at once, before this save had
        // any result.
        toasts->hideCurrent();
        saveButton(editor)->click();
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // a timed out save still run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() != page || toasts->isShowing(); }, 10000));
    }
    TransactionModel storedOne()
    {
        // The size check does not stop the test. With no rows, value(0) gives a default
        // TransactionModel instead of reading out of range, and with several rows the first is
        // returned.
        const QList<TransactionModel> rows = stored();
        EXPECT_EQ(rows.size(), 1);
        return rows.value(0);
    }
};

// One typed text and the credit it must end up as in the database.
struct AmountCase {
    const char *text;
    std::optional<double> saved; // none: the warning and nothing written
};

// Takes the parameter through WithParamInterface because Editor already brings in the test base
// class.
class EditorAmounts : public Editor, public ::testing::WithParamInterface<AmountCase> {};

TEST_P(EditorAmounts, WarnOrWriteTheRoundedAmount)
{
    const AmountCase &c = GetParam();
    AddEditTransactionScreen *editor = open();
    save(editor, QString::fromUtf8(c.text));
    // A refused amount leaves the page open under a warning, so the user can correct the text.
    if (!c.saved) {
        EXPECT_EQ(toasts->currentMessage(), QStringLiteral("Please enter a valid amount"));
        EXPECT_EQ(toasts->currentType(), ToastType::warning);
        EXPECT_EQ(nav->top(), editor);
        EXPECT_TRUE(stored().isEmpty());
        return;
    }
    // After a good save the page may already be gone, so the pointer is compared here and not
    // followed.
    EXPECT_NE(nav->top(), editor);
    const TransactionModel row = storedOne();
    // The doubles are compared exactly, so the rounding has to give the very value of the literal,
    // 12.35 for a typed 12.345.
    EXPECT_EQ(row.credit, *c.saved);
    EXPECT_EQ(row.debit, 0);
}

// 1e400 is more than a double can hold, and 0.004 becomes 0.00 at two decimals, so both count as
// no amount. An exponent alone is no reason to refuse: 1e3 is stored as 1000.
INSTANTIATE_TEST_SUITE_P(Texts, EditorAmounts, ::testing::Values(
    AmountCase{"0", std::nullopt}, AmountCase{"-5", std::nullopt}, AmountCase{"abc", std::nullopt},
    AmountCase{"", std::nullopt}, AmountCase{"1e400", std::nullopt}, AmountCase{"0.004", std::nullopt},
    AmountCase{"1e3", 1000.0}, AmountCase{"12.345", 12.35}, AmountCase{"12.5", 12.5}));

// Saves a given entry, reopens the stored row, turns it into a received one and saves again. The
// second save must change that row and keep its id, uuid and times.
TEST_F(Editor, CreateThenEditKeepsIdentityAndMovesTheAmount)
{
    const qint64 party = addParty(QStringLiteral("Rahim"), 207);
    reload();
    // The party's currency decides the amount card: party Rahim was added with currency 207, so
    // the label and the prefix are those of AED.
    AddEditTransactionScreen *editor = open({.isCredit = false, .partyId = party});
    EXPECT_EQ(editor->findChild<AppTitleBar *>()->title(), QStringLiteral("Give"));
    EXPECT_TRUE(editor->findChild<QPushButton *>(QStringLiteral("giveKindButton"))->isChecked());
    EXPECT_EQ(editor->findChild<QLabel *>(QStringLiteral("amountLabel"))->text(), QStringLiteral("Enter Amount (AED)"));
    EXPECT_EQ(editor->findChild<QLabel *>(QStringLiteral("amountPrefix"))->text(), QStringLiteral("د.إ "));
    EXPECT_EQ(editor->findChild<QComboBox *>(QStringLiteral("partyCombo"))->currentText(), QStringLiteral("Rahim"));
    // The spaces around the note are there to be trimmed; the row must hold just "cash".
    editor->findChild<QPlainTextEdit *>(QStringLiteral("noteField"))->setPlainText(QStringLiteral("  cash  "));
    save(editor, QStringLiteral("250"));
    const TransactionModel created = storedOne();
    ASSERT_TRUE(created.id);
    EXPECT_EQ(created.userId, kUser);
    EXPECT_EQ(created.partyId, party);
    EXPECT_EQ(created.credit, 0);
    // An entry opened with isCredit false puts the typed 250 in debit and leaves credit at 0.
    EXPECT_EQ(created.debit, 250);
    EXPECT_EQ(created.note, QStringLiteral("cash"));
    // One moment of the test clock is stored in three forms: the day as day/month/year, the
    // transaction time to the second and the creation time to the millisecond.
    EXPECT_EQ(created.dateStr, QStringLiteral("17/05/2024"));
    EXPECT_EQ(created.transDatetime, QStringLiteral("2024-05-17 10:30:00"));
    EXPECT_EQ(created.createdAt, QStringLiteral("2024-05-17 10:30:00.123"));
    EXPECT_EQ(created.syncStatus, QStringLiteral("pending_insert"));

    AddEditTransactionScreen *edit = open({.transaction = created});
    EXPECT_EQ(edit->findChild<AppTitleBar *>()->title(), QStringLiteral("Edit Entry"));
    // The field shows a whole amount with one decimal. The same text is saved again below, so what
    // the page prints must also be text it accepts.
    EXPECT_EQ(amountField(edit)->text(), QStringLiteral("250.0"));
    EXPECT_FALSE(edit->isCredit());
    edit->findChild<QPushButton *>(QStringLiteral("receivedKindButton"))->click();
    // Moves the clock on before the second save. Without this, an edit that stamped new times over
    // createdAt or transDatetime would still compare equal.
    clock.advance(60'000'000);
    save(edit, amountField(edit)->text());
    // Reading a single row again also shows that the edit did not insert a second one.
    const TransactionModel edited = storedOne();
    EXPECT_EQ(edited.id, created.id);
    EXPECT_EQ(edited.uuid, created.uuid);
    EXPECT_EQ(edited.createdAt, created.createdAt);
    EXPECT_EQ(edited.transDatetime, created.transDatetime);
    // Switching the kind moves the amount across: 250 goes from debit to credit, and debit drops
    // to 0.
    EXPECT_EQ(edited.credit, 250);
    EXPECT_EQ(edited.debit, 0);
    EXPECT_EQ(edited.syncStatus, QStringLiteral("pending_update"));
}

TEST_F(Editor, BeforeAnyCurrencyLoadsTheCardShowsThePlaceholder)
{
    // A provider on which nothing is ever loaded. It lives on the stack and the page is given its
    // address, hence the pop at the end of the test.
    CurrencyProvider unloaded(db.get(), nullptr);
    LedgerScreenDeps d = deps();
    d.currencies = &unloaded;
    auto *editor = new AddEditTransactionScreen(d);
    nav->push(editor);
    // Without a currency the code between the brackets is empty, while the prefix still shows a
    // taka sign.
    EXPECT_EQ(editor->findChild<QLabel *>(QStringLiteral("amountLabel"))->text(), QStringLiteral("Enter Amount ()"));
    EXPECT_EQ(editor->findChild<QLabel *>(QStringLiteral("amountPrefix"))->text(), QStringLiteral("৳ "));
    EXPECT_EQ(editor->findChild<AppTitleBar *>()->title(), QStringLiteral("Received"));
    // Focus may arrive only after the event loop has run, so it is polled instead of checked once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return amountField(editor)->hasFocus(); }));
    nav->pop();
}

TEST_F(Editor, PickedDayWritesBothDateTexts)
{
    AddEditTransactionScreen *editor = open();
    editor->findChild<QPushButton *>(QStringLiteral("dateRow"))->click();
    DatePickDialog *dialog = nullptr;
    // The dialog is polled for, since it need not be up when click returns. The assignment inside
    // the condition keeps the pointer for the steps below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shown<DatePickDialog>("datePickDialog")) != nullptr; }));
    EXPECT_EQ(dialog->calendar()->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(dialog->calendar()->maximumDate(), QDate(2030, 1, 1));
    // The calendar opens on the day the entry already has, here the day of the test clock.
    EXPECT_EQ(dialog->calendar()->selectedDate(), QDate(2024, 5, 17));
    dialog->calendar()->setSelectedDate(QDate(2024, 3, 5));
    dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->selectedDate().date() == QDate(2024, 3, 5); }));
    // Picking a day drops the time of day: 10:30 on 17 May becomes 00:00 on 5 March, and the
    // stored transDatetime below ends in 00:00:00 for that reason.
    EXPECT_EQ(editor->selectedDate().time(), QTime(0, 0));
    EXPECT_TRUE(editor->findChild<QPushButton *>(QStringLiteral("dateRow"))->accessibleName().contains(
        QStringLiteral("Tue, 05 Mar 2024")));
    save(editor, QStringLiteral("12.5"));
    const TransactionModel row = storedOne();
    EXPECT_EQ(row.dateStr, QStringLiteral("05/03/2024"));
    EXPECT_EQ(row.transDatetime, QStringLiteral("2024-03-05 00:00:00"));
}

TEST_F(Editor, CancelledPickerChangesNothing)
{
    AddEditTransactionScreen *editor = open();
    const QDateTime before = editor->selectedDate();
    editor->findChild<QPushButton *>(QStringLiteral("dateRow"))->click();
    DatePickDialog *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shown<DatePickDialog>("datePickDialog")) != nullptr; }));
    dialog->calendar()->setSelectedDate(QDate(2021, 1, 1));
    dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    // A cancelled dialog gives no change to wait for, so the event loop runs briefly to let a
    // wrong one arrive before the comparison.
    QTest::qWait(20);
    EXPECT_EQ(editor->selectedDate(), before);
}

TEST_F(Editor, TwoQuickSavesMakeOneRow)
{
    AddEditTransactionScreen *editor = open();
    amountField(editor)->setText(QStringLiteral("10"));
    // Three attempts follow one another with no wait in between: two clicks and the Return key.
    // One row must come of them.
    saveButton(editor)->click();
    saveButton(editor)->click();
    QTest::keyClick(amountField(editor), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() == home; }, 10000));
    // The page closes after the first save. The extra wait gives a second write time to reach the
    // database before the rows are counted.
    QTest::qWait(50);
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(Editor, EnterSavesFromTheAmountField)
{
    AddEditTransactionScreen *editor = open();
    amountField(editor)->setText(QStringLiteral("7"));
    QTest::keyClick(amountField(editor), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() == home; }, 10000));
    EXPECT_EQ(storedOne().credit, 7);
    Q_UNUSED(editor);
}

// The two date texts an entry is stored with, and the two it must have after a save that changes
// nothing but the amount.
struct StoredDateCase {
    const char *transDatetime;
    const char *dateStr;
    const char *savedTransDatetime;
    const char *savedDateStr;
};

class EditorStoredDates : public Editor, public ::testing::WithParamInterface<StoredDateCase> {};

TEST_P(EditorStoredDates, UnreadableDatesFallBackOrStayAsStored)
{
    const StoredDateCase &c = GetParam();
    TransactionModel t;
    t.userId = kUser;
    t.credit = 40;
    t.transDatetime = QString::fromUtf8(c.transDatetime);
    t.dateStr = QString::fromUtf8(c.dateStr);
    t.createdAt = QStringLiteral("2020-01-01 00:00:00.000");
    // Written straight to the database, so that date texts the picker cannot produce get in.
    runTask(db->insertTransaction(t));
    reload();
    AddEditTransactionScreen *editor = open({.transaction = storedOne()});
    // Going from 40 to 41 proves that the save took place, so unchanged date texts cannot be the
    // result of a save that did nothing.
    save(editor, QStringLiteral("41"));
    const TransactionModel row = storedOne();
    EXPECT_EQ(row.transDatetime, QString::fromUtf8(c.savedTransDatetime));
    EXPECT_EQ(row.dateStr, QString::fromUtf8(c.savedDateStr));
    EXPECT_EQ(row.credit, 41);
}

// In the first case both texts read and the time stays to the second. In the second, "bad" does
// not read, so the day comes from 05/03/2024 and the time becomes midnight. In the last two
// neither text reads, and both are written back as they were instead of being replaced by today.
INSTANTIATE_TEST_SUITE_P(Cases, EditorStoredDates, ::testing::Values(
    StoredDateCase{"2023-07-09 18:05:11", "09/07/2023", "2023-07-09 18:05:11", "09/07/2023"},
    StoredDateCase{"bad", "05/03/2024", "2024-03-05 00:00:00", "05/03/2024"},
    StoredDateCase{"someday", "", "someday", ""},
    StoredDateCase{"", "soon", "", "soon"}));

TEST_F(Editor, KeptIdsThatNameNothingShowAsMissingAndStayOnlyWhileChosen)
{
    const qint64 party = addParty(QStringLiteral("Rahim"), 16);
    TransactionModel t;
    t.userId = kUser;
    // No party or category with these ids is added here, so the combo boxes have no name to show
    // for them.
    t.partyId = 999;
    t.categoryId = 77;
    t.debit = 5;
    t.transDatetime = QStringLiteral("2024-05-01 09:00:00");
    runTask(db->insertTransaction(t));
    reload();
    AddEditTransactionScreen *editor = open({.transaction = storedOne()});
    auto *partyBox = editor->findChild<QComboBox *>(QStringLiteral("partyCombo"));
    auto *categoryBox = editor->findChild<QComboBox *>(QStringLiteral("categoryCombo"));
    EXPECT_EQ(partyBox->currentText(), QStringLiteral("(missing party)"));
    EXPECT_EQ(categoryBox->currentText(), QStringLiteral("(missing category)"));
    // The amount card falls back to the primary currency.
    EXPECT_EQ(editor->shownCurrency().id, currencies->primaryCurrency()->id);
    // Neither box is touched before this save, so the ids 999 and 77 must survive it even though
    // they name nothing.
    save(editor, QStringLiteral("5"));
    TransactionModel row = storedOne();
    EXPECT_EQ(row.partyId, 999);
    EXPECT_EQ(row.categoryId, 77);

    editor = open({.transaction = row});
    partyBox = editor->findChild<QComboBox *>(QStringLiteral("partyCombo"));
    categoryBox = editor->findChild<QComboBox *>(QStringLiteral("categoryCombo"));
    const int rahim = partyBox->findText(QStringLiteral("Rahim"));
    partyBox->setCurrentIndex(rahim);
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so the test emits
    // it by hand after moving the index.
    Q_EMIT partyBox->activated(rahim);
    // Index 0 is the choice of no category; the row ends up with an empty categoryId.
    categoryBox->setCurrentIndex(0);
    Q_EMIT categoryBox->activated(0);
    save(editor, QStringLiteral("5"));
    row = storedOne();
    EXPECT_EQ(row.partyId, party);
    EXPECT_EQ(row.categoryId, std::nullopt);
}

TEST_F(Editor, NobodySignedInWritesNothing)
{
    // Covers two ways of having nobody signed in: no auth provider at all, and a provider that
    // holds a default UserModel.
    for (bool withAuth : {false, true}) {
        auth->setCurrentUser(UserModel{});
        LedgerScreenDeps d = deps();
        if (!withAuth)
            d.auth = nullptr;
        auto *editor = new AddEditTransactionScreen(d);
        nav->push(editor);
        save(editor, QStringLiteral("5"));
        EXPECT_EQ(toasts->currentMessage(), QStringLiteral("No one is signed in. Please sign in again."));
        EXPECT_EQ(nav->top(), editor);
        EXPECT_TRUE(stored().isEmpty());
        // The refused save leaves the page open, so it is popped before the next round pushes its
        // own.
        nav->pop();
    }
}

TEST_F(Editor, FailedSaveShowsAnErrorAndKeepsTheInput)
{
    // The page is given a pointer to this local ledger, so it has to be popped before the function
    // returns.
    BrokenLedger broken = brokenLedger();
    LedgerScreenDeps d = deps();
    d.ledger = broken.ledger.get();
    auto *editor = new AddEditTransactionScreen(d);
    nav->push(editor);
    save(editor, QStringLiteral("5"));
    EXPECT_EQ(toasts->currentType(), ToastType::error);
    EXPECT_EQ(toasts->currentMessage(), QStringLiteral("Could not save the entry. Please try again."));
    EXPECT_EQ(nav->top(), editor);
    // After a failure the page must be ready for another try: no longer saving, button enabled and
    // the amount still in its field.
    EXPECT_FALSE(editor->isSaving());
    EXPECT_TRUE(saveButton(editor)->isEnabled());
    EXPECT_EQ(amountField(editor)->text(), QStringLiteral("5"));
    nav->pop();
}

TEST_F(Editor, QuickCategoryIsAddedAndSelected)
{
    AddEditTransactionScreen *editor = open();
    auto *categoryBox = editor->findChild<QComboBox *>(QStringLiteral("categoryCombo"));
    // The blank name goes first. It must close the dialog just as a real name does, and the second
    // round must then still work.
    for (const char *name : {"   ", "Transport"}) {
        editor->findChild<QToolButton *>(QStringLiteral("addCategoryButton"))->click();
        QLineEdit *field = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (field = shown<QLineEdit>("categoryNameField")) != nullptr; }));
        field->setText(QString::fromUtf8(name));
        shown<QPushButton>("addCategoryConfirm")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown<QLineEdit>("categoryNameField"); }, 10000));
        // Deletes the closed dialog now, so that the next round does not meet its widgets when it
        // looks up the same names.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(categoryBox->currentText(), QStringLiteral("Transport"));
    save(editor, QStringLiteral("3"));
    const TransactionModel row = storedOne();
    ASSERT_TRUE(row.categoryId);
    EXPECT_EQ(row.categoryName, QStringLiteral("Transport"));
}

TEST_F(Editor, DeleteAsksFirst)
{
    TransactionModel t;
    t.userId = kUser;
    t.credit = 9;
    t.transDatetime = QStringLiteral("2024-05-01 09:00:00");
    runTask(db->insertTransaction(t));
    reload();
    // The order matters: cancelling must leave the row for the second round, whose storedOne call
    // fails if it is gone.
    for (const char *answer : {"cancelButton", "confirmButton"}) {
        AddEditTransactionScreen *editor = open({.transaction = storedOne()});
        editor->findChild<QToolButton *>(QStringLiteral("deleteEntryButton"))->click();
        QPushButton *button = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (button = shown<QPushButton>(answer)) != nullptr; }));
        EXPECT_EQ(shown<QPushButton>("confirmButton")->accessibleName(), QStringLiteral("Delete"));
        button->click();
        // Wrapped in QByteArray to compare the characters; two plain char pointers would be
        // compared by address.
        if (QByteArray(answer) == "cancelButton") {
            QTest::qWait(20);
            EXPECT_EQ(nav->top(), editor);
            nav->pop();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() == home; }, 10000));
        }
    }
    EXPECT_TRUE(stored().isEmpty());
}

} // namespace
} // namespace vk::test
