/*
 * Opens the detail page of one party and checks its balance card, entry list, menu actions,
 * dialogs, button layout and keyboard use. Entries and some parties are written straight to the
 * database, so a test calls reload() before the ledger and the page can see them. The page gets
 * its providers and hooks from outside, which lets a test replace one of them, for instance with
 * no user, no currencies or a ledger that fails. Widgets are found by object name across the whole
 * window, so pages, menus and dialogs that were closed must be flushed before a name is looked up
 * again.
 */
#include "app/screens/parties/party_detail_screen.h"
#include "app/screens/parties/party_dialog.h"
#include "app/screens/transactions/add_edit_transaction_screen.h"
#include "app/utils/display_amount.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/overlay_dialog.h"
#include "tests/transactions/ledger_screen_fixture.h"
#include "tests/widgets/widget_test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <map>

namespace vk::test {
namespace {

// Adds shortcuts for opening the page, writing entries and finding widgets by object name to the
// ledger fixture, which owns the window, the navigator and the providers used here.
class PartyDetail : public LedgerScreens {
public:
    // Without further arguments the page gets the standard hooks and the fixture's providers. The
    // hooks are taken by value, so a test can open a second page with the same set.
    PartyDetailScreen *open(const PartyModel &party, PartyDetailHooks hooks = PartyDetailHooks::standard(),
                            std::optional<LedgerScreenDeps> with = std::nullopt)
    {
        auto *page = new PartyDetailScreen(with ? *with : deps(), party, std::move(hooks));
        nav->push(page);
        return page;
    }
    // Reads the ledger's list in memory, not the database. An id that is not there gives a default
    // PartyModel instead of a failure, so what a caller reads from it may be defaults.
    PartyModel stored(qint64 id) const
    {
        for (const PartyModel &p : ledger->parties())
            if (p.id == id)
                return p;
        return {};
    }
    // Goes past the ledger directly to the database, so nothing on the ledger's side changes until
    // reload() runs. Credit is money received from the party and debit is money given.
    qint64 addEntry(qint64 party, double credit, double debit, std::optional<QString> note = std::nullopt,
                    const QString &at = QStringLiteral("2024-05-01 09:00:00"))
    {
        TransactionModel t;
        t.userId = kUser;
        t.partyId = party;
        t.credit = credit;
        t.debit = debit;
        t.note = note;
        t.transDatetime = at;
        // The date is the first ten characters of the time stamp: "2024-05-01 09:00:00" gives
        // "2024-05-01".
        t.dateStr = at.left(10);
        return runTask(db->insertTransaction(t));
    }
    QString text(const char *name) const
    {
        // An eliding label is tried first and answers with its full text, even when it draws a
        // shortened one. Names that are not eliding labels are read as plain ones.
        if (auto *elided = window.findChild<ElidedLabel *>(QString::fromLatin1(name)))
            return elided->text();
        return find<QLabel>(name)->text();
    }
    void press(const char *name) const { find<QAbstractButton>(name)->click(); }
    OverlayDialog *openDialog(const char *name) const
    {
        // A dialog that has been answered can stay in the widget tree for a while, so it is passed
        // over by its state. A null result therefore means that no dialog of that name is still
        // waiting for an answer.
        for (OverlayDialog *d : window.findChildren<OverlayDialog *>(QString::fromLatin1(name)))
            if (d->isOpen() && !d->isFinished())
                return d;
        return nullptr;
    }
    // The editor's amount typed and saved; true once it has closed.
    bool saveEditor(const QString &amount) const
    {
        auto *editor = qobject_cast<AddEditTransactionScreen *>(nav->top());
        if (!editor)
            return false;
        // Saving can both take the editor off the navigator and delete it. The guarded pointer
        // turns null in that case, so the wait below never touches a deleted page.
        QPointer<AddEditTransactionScreen> page = editor;
        editor->findChild<QLineEdit *>(QStringLiteral("amountField"))->setText(amount);
        editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        // Either sign of closing will do: the editor is gone, or another page is on top. An amount
        // that is not accepted leaves it open, and the wait then ends with false.
        return QTest::qWaitFor([&] { return !page || nav->top() != page; }, 10000);
    }
};

TEST_F(PartyDetail, BalanceCardAndTotalsReadTheRules)
{
    const QString primary = currencies->primaryCurrency()->currencySymbol;
    CurrencyProvider none(db.get(), nullptr); // no list, no primary currency
    // The amount is the size of the difference and the status gives its side: 1500 received
    // against 12.5 given is 1487.5, Payable. More given than received is Receivable with the arrow
    // down, and so is zero. The totals drop the decimals of whole numbers and otherwise show two,
    // as in "1500" and "12.50".
    const struct {
        const char *what;
        double credit, debit;
        qint64 currencyId;
        bool noCurrencies;
        const char *status;
        bool down;
        QString amount, totalReceived, totalGiven;
    } cases[] = {
        {"zero", 0, 0, 16, false, "Receivable", true, displayAmount(primary, 0.0), "0", "0"},
        {"payable", 250.5, 0, 16, false, "Payable", false, displayAmount(primary, 250.5), "250.50", "0"},
        {"totals", 1500, 12.5, 16, false, "Payable", false, displayAmount(primary, 1487.5), "1500", "12.50"},
        {"cents", 0.1 + 0.2, 0.3, 16, false, "Receivable", true, displayAmount(primary, 0.0), "0.30", "0.30"},
        {"unknown currency", 0, 10, 987654, false, "Receivable", true, displayAmount(primary, 10.0), "0", "10"},
        {"no primary", 0, 10, 987654, true, "Receivable", true, displayAmount(QStringLiteral("৳"), 10.0), "0", "10"},
    };
    for (const auto &c : cases) {
        // A party the ledger does not hold: the page shows it as given.
        PartyModel p;
        p.id = 900;
        p.name = QString::fromUtf8(c.what);
        p.currencyId = c.currencyId;
        p.totalCredit = c.credit;
        p.totalDebit = c.debit;
        // Each case starts from a fresh set of providers, so the empty currency provider of the
        // last case cannot leak into another one.
        LedgerScreenDeps d = deps();
        if (c.noCurrencies)
            d.currencies = &none;
        PartyDetailScreen *page = open(p, {}, d);
        EXPECT_EQ(text("partyDetailName"), p.name);
        EXPECT_EQ(text("partyBalanceStatus"), QString::fromUtf8(c.status)) << c.what;
        EXPECT_EQ(find<TransactionArrowIcon>("partyBalanceArrow")->isDown(), c.down) << c.what;
        EXPECT_EQ(text("partyBalanceAmount"), c.amount) << c.what;
        EXPECT_EQ(text("partyTotalReceived"), c.totalReceived) << c.what;
        EXPECT_EQ(text("partyTotalGiven"), c.totalGiven) << c.what;
        // These totals come from the party as it was handed over. There are no entries behind
        // them, so the list must show its empty text beside amounts that are not zero.
        EXPECT_EQ(page->entries()->rowCount(), 0);
        EXPECT_EQ(text("partyEntriesEmpty"), QStringLiteral("No transactions recorded yet."));
        // The texts are looked up by name in the whole window. A page left over from this case
        // would answer for the next one, so it is popped and deleted first.
        nav->pop();
        flushDeletes();
    }
}

TEST_F(PartyDetail, LongNamesAndTotalsAreCutWithAnEllipsisNeverClipped)
{
    // At the window's 420 px: a name of many words, totals of many digits.
    PartyModel p;
    p.id = 901;
    p.name = QStringLiteral("Northern Wholesale Grocery and General Trading Company Limited");
    p.currencyId = 16;
    p.totalCredit = 123456789012.5;
    p.totalDebit = 98765432109.25;
    open(p);
    // The labels learn their width when the layout runs, and whether a text is cut depends on that
    // width. The pending events are therefore handled before anything is measured.
    QCoreApplication::processEvents();
    auto *name = window.findChild<ElidedLabel *>(QStringLiteral("partyDetailName"));
    ASSERT_NE(name, nullptr) << "the title is a label that clips";
    // text() keeps the full name although the label draws less of it. What is really drawn is read
    // from displayedLines() below.
    EXPECT_EQ(name->text(), p.name);
    ASSERT_TRUE(name->isElided());
    EXPECT_TRUE(name->displayedLines().constFirst().endsWith(u'…'));
    // For a total, text() is what the cell shows and accessibleName() holds the whole figure. The
    // cell may show the figure in full or end it with an ellipsis, but digits must not go missing
    // without a mark.
    for (const char *cell : {"partyTotalReceived", "partyTotalGiven"}) {
        auto *total = find<QLabel>(cell);
        const QString shown = total->text();
        EXPECT_TRUE(shown == total->accessibleName() || shown.endsWith(u'…')) << cell << shown.toStdString();
        // Measured with the label's own font: text wider than the contents would be clipped at the
        // edge, where a shortened number could pass for a complete one.
        EXPECT_LE(QFontMetrics(total->font()).horizontalAdvance(shown), total->contentsRect().width())
            << cell << " draws " << shown.toStdString() << " past its cell";
    }
    // The whole figure stays readable to a screen reader, with two decimals: 123456789012.5
    // becomes "123456789012.50".
    EXPECT_EQ(find<QLabel>("partyTotalReceived")->accessibleName(), QStringLiteral("123456789012.50"));
}

TEST_F(PartyDetail, EntryRowsShowTheirKindAndOnlyTheirOwnAmount)
{
    const qint64 id = addParty(QStringLiteral("Amina"), 16);
    // The entries are written with rising dates, and the page lists the newest first. The expected
    // rows below are therefore in the opposite order: fare, the 1500 without a note, nothing.
    addEntry(id, 0, 0, QStringLiteral("nothing"), QStringLiteral("2024-05-01 09:00:00"));
    addEntry(id, 1500, 0, std::nullopt, QStringLiteral("2024-05-02 09:00:00"));
    addEntry(id, 0, 12.5, QStringLiteral("fare"), QStringLiteral("2024-05-03 09:00:00"));
    reload();
    PartyDetailScreen *page = open(stored(id));
    PartyEntryModel *m = page->entries();
    ASSERT_EQ(m->rowCount(), 3);
    // Each row fills one side and shows "0" on the other. An entry with neither amount counts as
    // given, not received, and a missing note reads as an empty text.
    const struct {
        bool received;
        const char *credit, *debit, *note;
    } rows[] = {{false, "0", "12.50", "fare"}, {true, "1500", "0", ""}, {false, "0", "0", "nothing"}};
    for (int r = 0; r < 3; ++r) {
        const QModelIndex i = m->index(r);
        EXPECT_EQ(i.data(PartyEntryModel::receivedRole).toBool(), rows[r].received) << r;
        EXPECT_EQ(i.data(PartyEntryModel::creditTextRole).toString(), QString::fromUtf8(rows[r].credit)) << r;
        EXPECT_EQ(i.data(PartyEntryModel::debitTextRole).toString(), QString::fromUtf8(rows[r].debit)) << r;
        EXPECT_EQ(i.data(PartyEntryModel::noteRole).toString(), QString::fromUtf8(rows[r].note)) << r;
    }
    EXPECT_EQ(text("partyTotalReceived"), QStringLiteral("1500"));
    EXPECT_EQ(text("partyTotalGiven"), QStringLiteral("12.50"));
    // The party was added without a phone, so its label is hidden and leaves no blank line.
    EXPECT_TRUE(find<QLabel>("partyDetailPhone")->isHidden());
}

TEST_F(PartyDetail, ReceiveGiveAndARowOpenTheEditorAndTheNewEntriesShow)
{
    const qint64 id = addParty(QStringLiteral("Amina"), 16);
    reload();
    PartyDetailScreen *page = open(stored(id));
    press("partyReceiveButton");
    auto *editor = qobject_cast<AddEditTransactionScreen *>(nav->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isCredit());
    EXPECT_FALSE(editor->isEditing());
    // Returns once the editor has left the top, so the page and its new row can be read right
    // after it.
    ASSERT_TRUE(saveEditor(QStringLiteral("40")));
    ASSERT_EQ(nav->top(), page);
    ASSERT_EQ(page->entries()->rowCount(), 1);
    EXPECT_TRUE(page->entries()->index(0).data(PartyEntryModel::receivedRole).toBool());

    press("partyGiveButton");
    editor = qobject_cast<AddEditTransactionScreen *>(nav->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isCredit());
    ASSERT_TRUE(saveEditor(QStringLiteral("65")));
    ASSERT_EQ(page->entries()->rowCount(), 2);
    // 40 received against 65 given leaves 25 to be received. The page works this out again from
    // the saved entries without being reopened.
    EXPECT_EQ(text("partyTotalReceived"), QStringLiteral("40"));
    EXPECT_EQ(text("partyTotalGiven"), QStringLiteral("65"));
    EXPECT_EQ(text("partyBalanceStatus"), QStringLiteral("Receivable"));
    EXPECT_EQ(text("partyBalanceAmount"), displayAmount(currencies->primaryCurrency()->currencySymbol, 25.0));

    // A row opens its entry with the entry's own kind.
    for (int row = 0; row < 2; ++row) {
        // Which of the two entries comes first is not assumed. The kind is read from the row and
        // must be the one that the editor opens with.
        const bool received = page->entries()->index(row).data(PartyEntryModel::receivedRole).toBool();
        page->openEntry(row);
        editor = qobject_cast<AddEditTransactionScreen *>(nav->top());
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->isEditing());
        EXPECT_EQ(editor->isCredit(), received);
        nav->pop();
    }
}

TEST_F(PartyDetail, ArchiveTogglesTheMenuTextWithItsToast)
{
    const qint64 id = addParty(QStringLiteral("Amina"), 16);
    reload();
    PartyDetailScreen *page = open(stored(id));
    // Opens the menu, reads the archive item and closes the menu again. The closed menu is flushed
    // because the next call looks for the same object name and must find a newly built one. The
    // check inside is non-fatal, since a fatal one cannot stand in a lambda that returns a value.
    auto menuText = [&] {
        press("partyDetailMenuButton");
        auto *menu = window.findChild<QMenu *>(QStringLiteral("partyDetailMenu"));
        EXPECT_NE(menu, nullptr);
        const QString t = menu ? menu->findChild<QAction *>(QStringLiteral("partyDetailMenu_archive"))->text() : QString();
        if (menu)
            menu->close();
        flushDeletes();
        return t;
    };
    EXPECT_EQ(menuText(), QStringLiteral("Archive Party"));
    // One action toggles the flag and picks its toast by the new state. The page's text for
    // restoring is "Party Restored", shorter than the one the parties list uses.
    page->runMenuAction(QStringLiteral("archive"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts->currentMessage() == QStringLiteral("Party Archived"); }, 8000));
    // The page must have taken over the new flag by itself, because the menu text read next
    // depends on it.
    EXPECT_EQ(page->shownParty().archive, 1);
    EXPECT_EQ(menuText(), QStringLiteral("Unarchive"));
    toasts->hideCurrent();
    page->runMenuAction(QStringLiteral("archive"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts->currentMessage() == QStringLiteral("Party Restored"); }, 8000));
    EXPECT_EQ(page->shownParty().archive, 0);
    EXPECT_EQ(menuText(), QStringLiteral("Archive Party"));
    EXPECT_EQ(nav->top(), page);
}

TEST_F(PartyDetail, DeleteAsksAndClosesThePageOnlyOnceDeleted)
{
    const qint64 id = addParty(QStringLiteral("Amina"), 16);
    addEntry(id, 5, 0);
    reload();
    PartyDetailScreen *page = open(stored(id));
    // Cancel and a click beside the dialog both mean no. Either one must close the question and
    // leave the party and the page as they were.
    for (const char *away : {"cancel", "outside"}) {
        page->runMenuAction(QStringLiteral("delete"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog("partyDeleteDialog") != nullptr; }, 8000));
        OverlayDialog *d = openDialog("partyDeleteDialog");
        EXPECT_EQ(d->findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(), QStringLiteral("Delete"));
        // The two sides are compared as strings. Comparing the char pointers would test addresses
        // and not the text.
        if (QLatin1String(away) == QLatin1String("cancel"))
            d->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        else
            QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(2, 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog("partyDeleteDialog") == nullptr; }, 8000)) << away;
        EXPECT_EQ(nav->top(), page) << away;
        EXPECT_EQ(ledger->parties().size(), 1) << away;
    }

    // The guarded pointer shows at the end whether the page was really destroyed and not just
    // taken off the navigator.
    QPointer<PartyDetailScreen> alive = page;
    page->runMenuAction(QStringLiteral("delete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog("partyDeleteDialog") != nullptr; }, 8000));
    openDialog("partyDeleteDialog")->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    // Home coming back to the top is the sign that the delete has gone through, since the page
    // closes only after it. The ledger is read after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() == home; }, 8000));
    EXPECT_TRUE(ledger->parties().isEmpty());
    // The party's entry must go with it, or it would be left pointing at a party that no longer
    // exists.
    EXPECT_TRUE(ledger->transactions().isEmpty());
    // Deletion of a popped page is deferred, so it is carried out here before the pointer is
    // checked.
    flushDeletes();
    EXPECT_FALSE(alive);
}

TEST_F(PartyDetail, FailedDeleteKeepsTheQuestionAndThePageWithAnError)
{
    // Just the ledger is replaced, and it fails when asked to delete. The other providers stay
    // those of the fixture, so a user is signed in and the question does come up.
    BrokenLedger broken = brokenLedger();
    LedgerScreenDeps d = deps();
    d.ledger = broken.ledger.get();
    PartyModel p;
    p.id = 7;
    p.name = QStringLiteral("Amina");
    PartyDetailScreen *page = open(p, {}, d);
    page->runMenuAction(QStringLiteral("delete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog("partyDeleteDialog") != nullptr; }, 8000));
    OverlayDialog *dialog = openDialog("partyDeleteDialog");
    dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    // Waits for a toast of whatever kind and checks the type and text afterwards, so a wrong
    // message shows up as a mismatch instead of a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts->isShowing(); }, 8000));
    EXPECT_EQ(toasts->currentType(), ToastType::error);
    EXPECT_EQ(toasts->currentMessage(), QStringLiteral("Could not delete. Nothing was removed."));
    // The same dialog object must still be open, not a new one asking again. With its button
    // enabled once more, the user can try again or cancel.
    EXPECT_EQ(openDialog("partyDeleteDialog"), dialog);
    EXPECT_TRUE(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->isEnabled());
    EXPECT_EQ(nav->top(), page);
    dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    EXPECT_EQ(nav->top(), page);
}

TEST_F(PartyDetail, WithoutAUserNothingIsWrittenAndTheBellStaysQuiet)
{
    const qint64 id = addParty(QStringLiteral("Amina"), 16);
    reload();
    int reminders = 0;
    int statements = 0;
    PartyDetailHooks hooks;
    // Both hooks count their calls instead of opening anything, and check that they are handed the
    // party, currency and user that belong to the page.
    hooks.openStatement = [&](QWidget *, const PartyModel &party) {
        ++statements;
        EXPECT_EQ(party.id, id);
    };
    hooks.showReminder = [&](QWidget *, const CurrencyModel &currency, const PartyModel &party, const UserModel &user) {
        ++reminders;
        EXPECT_EQ(currency.id, 16);
        EXPECT_EQ(party.id, id);
        EXPECT_EQ(user.id, kUser);
    };
    LedgerScreenDeps nobody = deps();
    // No auth provider at all is treated like nobody being signed in.
    nobody.auth = nullptr;
    PartyDetailScreen *page = open(stored(id), hooks, nobody);
    press("partyReminderButton");
    EXPECT_EQ(reminders, 0);
    // A statement reads data and writes none, so it opens without a user. The reminder needs a
    // user to pass on and does nothing.
    press("partyStatementButton");
    EXPECT_EQ(statements, 1);
    for (const char *action : {"archive", "delete", "edit"}) {
        // The toast of the action before is taken down first, since the three refusals share one
        // text and an old one could pass for the new.
        toasts->hideCurrent();
        page->runMenuAction(QString::fromLatin1(action));
        EXPECT_EQ(toasts->currentMessage(), QStringLiteral("Please sign in to save changes.")) << action;
        // The refusal has to come before a dialog opens. Otherwise the user could fill in a form
        // that cannot be saved.
        EXPECT_EQ(openDialog("partyDeleteDialog"), nullptr);
        EXPECT_EQ(openDialog("partyDialog"), nullptr);
    }
    flushDeletes();
    EXPECT_EQ(ledger->parties().size(), 1);
    EXPECT_EQ(stored(id).archive, 0);
    nav->pop();
    flushDeletes();

    // The same hooks and the same party, now with a user: the bell works, so the silence before
    // was due to the missing user.
    open(stored(id), hooks);
    press("partyReminderButton");
    EXPECT_EQ(reminders, 1);
}

TEST_F(PartyDetail, ReducedEditDialogSavesThePhoneAsTypedAndToastsOnThePage)
{
    PartyModel p;
    p.userId = kUser;
    p.name = QStringLiteral("Amina");
    p.currencyId = 987654; // not in the list: kept as it is
    p.phone = QStringLiteral("01711 000000");
    // Inserted directly because the row needs a phone and a currency id that no list entry has.
    const qint64 id = runTask(db->insertParty(p));
    reload();
    PartyDetailScreen *page = open(stored(id));
    page->runMenuAction(QStringLiteral("edit"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog("partyDialog") != nullptr; }, 8000));
    auto *dialog = static_cast<PartyDialog *>(openDialog("partyDialog"));
    // This form of the dialog has no button for the dial code. The stored phone stands in one
    // field, exactly as it was saved, without being split.
    EXPECT_EQ(dialog->dialCodeButton(), nullptr);
    EXPECT_EQ(dialog->numberField()->text(), QStringLiteral("01711 000000"));
    // The unknown currency gets an entry of its own on top of the listed ones and is the selected
    // one. Without it the box would have to fall on a listed currency, and saving would silently
    // change the party's.
    EXPECT_EQ(dialog->currencyBox()->count(), currencies->currencies().size() + 1);
    EXPECT_EQ(dialog->currencyBox()->currentData().toLongLong(), 987654);
    EXPECT_FALSE(dialog->currencyBox()->itemText(0).contains(QStringLiteral("Primary")));
    EXPECT_FALSE(dialog->nameField()->hasFocus());
    // The blanks around both values are dropped on saving, while those inside stay: " +99 123 " is
    // stored as "+99 123".
    dialog->nameField()->setText(QStringLiteral("  Amina Store "));
    dialog->numberField()->setText(QStringLiteral(" +99 123 "));
    // Two presses while the first save runs write once.
    const int writes = ledger->mutationCount();
    dialog->saveButton()->click();
    dialog->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts->currentMessage() == QStringLiteral("Party updated"); }, 8000));
    EXPECT_EQ(openDialog("partyDialog"), nullptr);
    // The count is compared with the one taken before the first press. The second press must add
    // nothing, so it grows by exactly one.
    EXPECT_EQ(ledger->mutationCount(), writes + 1);
    const PartyModel saved = stored(id);
    EXPECT_EQ(saved.name, QStringLiteral("Amina Store"));
    EXPECT_EQ(saved.phone, QStringLiteral("+99 123"));
    EXPECT_EQ(saved.currencyId, 987654);
    // The page under the dialog must show the saved values straight away, in its title as well as
    // in the party it holds.
    EXPECT_EQ(text("partyDetailName"), QStringLiteral("Amina Store"));
    EXPECT_EQ(page->shownParty().phone, QStringLiteral("+99 123"));
}

// Columns of a button that hold its white content (the badge's arrow and the word).
std::vector<bool> whiteColumns(QWidget *button)
{
    QImage image(button->size(), QImage::Format_ARGB32);
    // Black is the ground, so a pixel that the button leaves unpainted cannot be mistaken for
    // white content.
    image.fill(Qt::black);
    button->render(&image);
    std::vector<bool> columns(std::size_t(image.width()), false);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height() && !columns[std::size_t(x)]; ++y) {
            const QRgb p = image.pixel(x, y);
            // The weakest of the three channels has to be above 200. A coloured background that is
            // strong in one channel alone is therefore not taken for white.
            columns[std::size_t(x)] = std::min({qRed(p), qGreen(p), qBlue(p)}) > 200;
        }
    return columns;
}

TEST_F(PartyDetail, ReceiveAndGiveKeepBadgeAndWordTogetherCentredInReadingOrder)
{
    const qint64 id = addParty(QStringLiteral("Amina"), 16);
    reload();
    open(stored(id));
    // One map for each button, receive first and give second, holding the white columns seen in
    // either direction.
    std::map<Qt::LayoutDirection, std::vector<bool>> seen[2];
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        window.setLayoutDirection(direction);
        // The change of direction lays the buttons out again through events, so they get 20 ms
        // before they are rendered.
        QTest::qWait(20);
        int b = 0;
        for (const char *name : {"partyReceiveButton", "partyGiveButton"}) {
            std::vector<bool> ink = whiteColumns(find<QPushButton>(name));
            const auto first = std::find(ink.begin(), ink.end(), true);
            ASSERT_NE(first, ink.end()) << name;
            // Counts the empty columns before the first white one, and the next line does the same
            // from the other end. With 30 on the left and 34 on the right the content is off
            // centre by 2 px, and a difference of up to 8 passes.
            const int left = int(first - ink.begin());
            const int right = int(std::find(ink.rbegin(), ink.rend(), true) - ink.rbegin());
            EXPECT_LE(std::abs(left - right), 8) << name << " " << direction << ": " << left << " / " << right;
            // The margins are cut off on both sides, so what is kept begins and ends with a white
            // column and can be compared between directions.
            seen[b++][direction] = std::vector<bool>(first, ink.end() - right);
        }
    }
    // The badge opens the pair in reading order: left to right at the left, right
    // to left at the right.
    for (auto &button : seen) {
        const std::vector<bool> &ltr = button[Qt::LeftToRight];
        const std::vector<bool> &rtl = button[Qt::RightToLeft];
        // The badge is the first run of white columns from its side; the word follows
        // after a gap.
        const int ltrBadge = int(std::find(ltr.begin(), ltr.end(), false) - ltr.begin());
        // In the mirrored button the badge stands at the right end, so its run is counted
        // backwards from there.
        const int rtlBadge = int(std::find(rtl.rbegin(), rtl.rend(), false) - rtl.rbegin());
        EXPECT_GT(ltrBadge, 2);
        // The same badge should be found at both ends, so the widths may differ by no more than 2
        // columns. If the pair were not mirrored, the last letter of the word would be measured
        // here instead.
        EXPECT_LE(std::abs(ltrBadge - rtlBadge), 2) << ltrBadge << " / " << rtlBadge;
    }
    window.setLayoutDirection(Qt::LeftToRight);
}

TEST_F(PartyDetail, TabWalksInReadingOrderAndEnterRecordsOrOpens)
{
    const qint64 id = addParty(QStringLiteral("Amina"), 16);
    // One entry of money given, so the list has a row to open and its kind differs from what Enter
    // records elsewhere on the page.
    addEntry(id, 0, 30);
    reload();
    PartyDetailScreen *page = open(stored(id));
    // focusWidget() reports a widget only while the window is active, so the walk cannot begin
    // before that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    find<QWidget>("partyDetailBack")->setFocus(Qt::TabFocusReason);
    for (const char *next : {"partyDetailMenuButton", "partyStatementButton", "partyReminderButton", "partyEntryList",
                             "partyReceiveButton", "partyGiveButton"}) {
        // The key goes to whichever widget has the focus now, so each step continues from where
        // the last one landed, and one wrong stop is reported by its name.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(next));
    }
    // Enter on the list opens the current entry; elsewhere it records money received.
    auto *list = find<QListView>("partyEntryList");
    list->setFocus();
    // Return opens the current entry, so the row is set by hand and does not depend on what the
    // walk with Tab left behind.
    list->setCurrentIndex(page->entries()->index(0));
    QTest::keyClick(list, Qt::Key_Return);
    auto *editor = qobject_cast<AddEditTransactionScreen *>(nav->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isEditing());
    // The entry has a debit of 30, so the editor must open it as money given.
    EXPECT_FALSE(editor->isCredit());
    nav->pop();
    flushDeletes();
    // The focus moves off the list to the page itself. The same key now has no entry to open and
    // starts a new one, with received as its kind.
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Return);
    editor = qobject_cast<AddEditTransactionScreen *>(nav->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isEditing());
    EXPECT_TRUE(editor->isCredit());
}

} // namespace
} // namespace vk::test
