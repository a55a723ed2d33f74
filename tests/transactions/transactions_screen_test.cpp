/*
 * Drives the transaction list page over three stored entries: opening on a category, searching,
 * filtering, opening the editor, and deleting by swipe. The set-up writes a category, a party and
 * the entries to the database and reloads the ledger; a test then opens the page and acts on its
 * widgets. Results are read from the count chip, the list model, the toasts or the page on top.
 * Filter choices, category changes and deletions must reach the open page without being reloaded
 * by the test. Dates are measured against a clock that stands at 17 May 2024.
 */
#include "app/providers/app_lang.h"
#include "app/screens/transactions/add_edit_transaction_screen.h"
#include "app/screens/transactions/transaction_filter_dialog.h"
#include "app/screens/transactions/transaction_list_model.h"
#include "app/screens/transactions/transaction_list_view.h"
#include "app/screens/transactions/transactions_screen.h"
#include "app/widgets/overlay_dialog.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"
#include "tests/support/bidi_order.h"
#include "tests/transactions/ledger_screen_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <sqlite3.h>

namespace vk::test {
namespace {

// Three entries to filter: 100 received from Rahim on 2 May under Rent, 30 given on 10 May with no
// party, and 20 given to Rahim on 30 April. Listed newest first, they are rows 1, 0 and 2.
class LedgerList : public LedgerScreens {
public:
    void SetUp() override
    {
        // The base set-up has to run first, as the lines below already use its database.
        LedgerScreens::SetUp();
        CategoryModel rent;
        rent.userId = kUser;
        rent.name = QStringLiteral("Rent");
        rentId = runTask(db->insertCategory(rent));
        const qint64 party = addParty(QStringLiteral("Rahim"), 16);
        add(std::optional<qint64>(party), rentId, 100, 0, QStringLiteral("2024-05-02 08:00:00"));
        add(std::nullopt, std::nullopt, 0, 30, QStringLiteral("2024-05-10 12:00:00"), QStringLiteral("bus fare"));
        add(std::optional<qint64>(party), std::nullopt, 0, 20, QStringLiteral("2024-04-30 23:59:00"));
        // The rows were written past the ledger, which learns of them through this reload.
        reload();
    }

    void add(std::optional<qint64> party, std::optional<qint64> category, double credit, double debit, QString when,
             QString note = {})
    {
        TransactionModel t;
        t.userId = kUser;
        t.partyId = party;
        t.categoryId = category;
        t.credit = credit;
        t.debit = debit;
        t.transDatetime = when;
        // Derives the day text from `when`, so "2024-05-02 08:00:00" gives "02/05/2024". A `when`
        // in another format would give an empty text.
        t.dateStr = QDateTime::fromString(when, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toString(
            QStringLiteral("dd/MM/yyyy"));
        t.note = note;
        runTask(db->insertTransaction(t));
    }

    TransactionsScreen *open(TransactionsScreenOptions options = {})
    {
        auto *screen = new TransactionsScreen(deps(), std::move(options));
        nav->push(screen);
        return screen;
    }
    // The chip shows the number of entries that pass the search and the filter, so the tests use
    // it as the size of the list.
    QString chip() const { return find<QLabel>("entryCountChip")->text(); }
    // The filter button is checked while a filter is active; a search alone leaves it unchecked.
    bool filterLit() const { return find<QToolButton>("ledgerFilterButton")->isChecked(); }

    qint64 rentId = 0;
};

TEST_F(LedgerList, OpensOnItsCategoryAndResetShowsAll)
{
    TransactionsScreen *screen = open({.initialCategoryId = rentId});
    // Just one of the three entries is under Rent, and a category preset through the options
    // lights the filter button like one chosen by hand.
    EXPECT_EQ(chip(), QStringLiteral("1"));
    EXPECT_TRUE(filterLit());
    screen->showFilterDialog();
    auto *dialog = screen->filterDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QComboBox *>(QStringLiteral("categoryFilterCombo"))->currentText(),
              QStringLiteral("Rent"));
    // Reset works on the page behind the dialog at once, so the count returns to 3 before Apply is
    // pressed.
    dialog->findChild<QPushButton *>(QStringLiteral("filterResetButton"))->click();
    EXPECT_EQ(chip(), QStringLiteral("3"));
    EXPECT_FALSE(filterLit());
    EXPECT_TRUE(dialog->isOpen()) << "reset keeps the dialog open";
    dialog->findChild<QPushButton *>(QStringLiteral("filterApplyButton"))->click();
    // Gives the closing dialog a moment in the event loop; afterwards the page must no longer hand
    // it out.
    QTest::qWait(10);
    EXPECT_EQ(screen->filterDialog(), nullptr);
}

TEST_F(LedgerList, SearchNarrowsWithoutLightingTheFilterAndEmptiesToTheEmptyCard)
{
    open();
    auto *search = find<QLineEdit>("ledgerSearchField");
    // Matches the note "bus fare" in spite of the capitals.
    search->setText(QStringLiteral("BUS"));
    EXPECT_EQ(chip(), QStringLiteral("1"));
    EXPECT_FALSE(filterLit());
    // isVisibleTo asks whether the widget would show if the window did, so the answer does not
    // depend on the window being on screen.
    EXPECT_TRUE(find<QToolButton>("ledgerSearchClear")->isVisibleTo(&window));
    search->setText(QStringLiteral("nothing like this"));
    EXPECT_EQ(chip(), QStringLiteral("0"));
    EXPECT_TRUE(find<QWidget>("ledgerEmptyState")->isVisibleTo(&window));
    // Clearing must bring back the list widget as well as the count, as the empty card had taken
    // its place.
    find<QToolButton>("ledgerSearchClear")->click();
    EXPECT_EQ(chip(), QStringLiteral("3"));
    EXPECT_TRUE(find<QWidget>("ledgerList")->isVisibleTo(&window));
}

TEST_F(LedgerList, ACategoryRenamedOrDeletedShowsOnItsEntriesAtOnce)
{
    TransactionsScreen *screen = open();
    auto *search = find<QLineEdit>("ledgerSearchField");
    // Reads the names from the model at each call, so it sees what the cards show at that moment.
    auto shownCategories = [&] {
        QStringList names;
        for (int r = 0; r < screen->model()->rowCount(); ++r)
            names.append(screen->model()->index(r).data(TransactionListModel::CategoryNameRole).toString());
        return names;
    };
    ASSERT_TRUE(shownCategories().contains(QStringLiteral("Rent")));

    // Works on a copy, so the ledger's own category changes through updateCategory alone. The
    // result of find_if is followed unchecked, which relies on the category stored by the set-up.
    CategoryModel renamed = *std::find_if(ledger->categories().cbegin(), ledger->categories().cend(),
                                          [&](const CategoryModel &c) { return c.id == rentId; });
    renamed.name = QStringLiteral("Housing");
    // The change goes through the ledger with no reload in the test, so the open page has to take
    // up the new name by itself.
    runTask(ledger->updateCategory(renamed, kUser));
    EXPECT_TRUE(shownCategories().contains(QStringLiteral("Housing")));
    EXPECT_FALSE(shownCategories().contains(QStringLiteral("Rent")));
    // The name on the card is one thing and the text the search uses another: "housing" must now
    // find the entry and "rent" must not.
    search->setText(QStringLiteral("housing"));
    EXPECT_EQ(chip(), QStringLiteral("1"));
    search->setText(QStringLiteral("rent"));
    EXPECT_EQ(chip(), QStringLiteral("0"));

    runTask(ledger->deleteCategory(rentId, kUser));
    search->setText(QStringLiteral("housing"));
    EXPECT_EQ(chip(), QStringLiteral("0"));
    search->clear();
    // Deleting the category keeps its entry; the count is still 3 and just the category name is
    // gone.
    EXPECT_EQ(chip(), QStringLiteral("3"));
    EXPECT_FALSE(shownCategories().contains(QStringLiteral("Housing")));
    // The ledger's own entries are checked too, since a later reload of the model would bring an
    // old name back from there.
    for (const TransactionModel &t : ledger->transactions())
        EXPECT_NE(t.categoryName, std::optional<QString>(QStringLiteral("Housing")));
}

TEST_F(LedgerList, DialogChoicesTakeEffectAtOnce)
{
    TransactionsScreen *screen = open();
    screen->showFilterDialog();
    auto *dialog = screen->filterDialog();
    auto *kind = dialog->findChild<QComboBox *>(QStringLiteral("typeFilterCombo"));
    // Index 2 picks the given entries, the 30 of 10 May and the 20 of 30 April. As setCurrentIndex
    // does not emit activated, the signal is sent by hand.
    kind->setCurrentIndex(2);
    Q_EMIT kind->activated(2);
    EXPECT_EQ(chip(), QStringLiteral("2"));
    EXPECT_TRUE(filterLit());
    auto *date = dialog->findChild<QComboBox *>(QStringLiteral("dateFilterCombo"));
    // Index 3 picks the custom range, whose empty ends are filled in at that moment.
    date->setCurrentIndex(3);
    Q_EMIT date->activated(3);
    // The clock stands at 17 May: the range runs from 1 May to today.
    EXPECT_EQ(screen->filter().from, QDate(2024, 5, 1));
    EXPECT_EQ(screen->filter().to, QDate(2024, 5, 17));
    EXPECT_EQ(dialog->findChild<QPushButton *>(QStringLiteral("fromDateButton"))->accessibleName(),
              QStringLiteral("01 May 2024"));
    // The filters add up: of the two given entries, the one of 30 April falls outside the range.
    EXPECT_EQ(chip(), QStringLiteral("1")) << "given entries of May";
    auto *currency = dialog->findChild<QComboBox *>(QStringLiteral("currencyFilterCombo"));
    // All, then the primary, the secondary and the currencies in use, by country name.
    QStringList items;
    for (int i = 0; i < currency->count(); ++i)
        items.append(currency->itemText(i));
    EXPECT_EQ(items, (QStringList{"All Currencies", "BDT (৳)", "AED (د.إ)"}));
    // Index 1 is BDT. The one entry left has no party, so choosing any currency hides it.
    currency->setCurrentIndex(1);
    Q_EMIT currency->activated(1);
    EXPECT_EQ(chip(), QStringLiteral("0")) << "the entry without a party has no currency";
}

TEST_F(LedgerList, RangeEndsReadDayMonthYearInArabic)
{
    // Supplies a preference store kept in memory for the length of this test, so the language set
    // here is not kept after it.
    ScopedProvide<PreferenceStore> store(std::make_shared<MemoryPreferenceStore>());
    runTask(AppLang::instance().setLang(QStringLiteral("ar")));
    TransactionsScreen *screen = open();
    screen->showFilterDialog();
    auto *date = screen->filterDialog()->findChild<QComboBox *>(QStringLiteral("dateFilterCombo"));
    date->setCurrentIndex(3);
    Q_EMIT date->activated(3);
    const QString from = screen->filterDialog()->findChild<QPushButton *>(QStringLiteral("fromDateButton"))->accessibleName();
    // Compares the order in which the text is drawn, since a right-to-left layout can reorder day,
    // month and year while the string stays the same. Being an EXPECT, it lets the language be set
    // back below even when it fails.
    EXPECT_TRUE(drawnInItsOwnOrder(from, QStringLiteral("01 May 2024"), Qt::RightToLeft)) << from.toStdString();
    // The language belongs to one shared instance, so it has to be English again for the tests
    // that follow.
    runTask(AppLang::instance().setLang(QStringLiteral("en")));
}

TEST_F(LedgerList, CardOpensTheEditorForItsEntry)
{
    TransactionsScreen *screen = open();
    auto *list = find<TransactionListView>("ledgerList");
    EXPECT_EQ(list->model()->data(list->model()->index(0, 0)).toString(), QStringLiteral("General Entry"));
    // Row 1 is the entry of 2 May. Symbol and amount are joined by a no-break space, so an
    // ordinary space in its place would fail.
    EXPECT_EQ(list->model()->data(list->model()->index(1, 0), TransactionListModel::AmountTextRole).toString(),
              QStringLiteral("৳\u00A0100.00"));
    // Sends what the view emits for an opened card, with the row number. Row 1 is a received
    // entry, so the editor must come up in edit mode with credit chosen.
    Q_EMIT list->openRequested(1);
    auto *editor = qobject_cast<AddEditTransactionScreen *>(nav->top());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isEditing());
    EXPECT_TRUE(editor->isCredit());
    Q_UNUSED(screen);
}

TEST_F(LedgerList, SwipeAsksAndFailedDeletionBringsTheCardBack)
{
    TransactionsScreen *screen = open();
    // Waits for the named button of the question and presses it. The question is polled for, as it
    // may come up only once the event loop runs.
    auto answer = [&](const char *button) {
        QPushButton *b = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (b = shown<QPushButton>(button)) != nullptr; }));
        b->click();
    };
    // Declined: the card stays.
    auto declined = std::make_shared<bool>(false);
    // deleteEntry does not finish until the question is answered, so it is started here without
    // waiting and sets a flag at its end. Page and flag are passed as parameters because the
    // lambda is gone after this statement, and captures would go with it, while parameters live in
    // the coroutine. The shared flag also outlasts a test that ends early.
    [](TransactionsScreen *s, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await s->deleteEntry(0, true);
        *done = true;
    }(screen, declined);
    answer("cancelButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *declined; }));
    // Removes the answered question, so the next lookup by button name finds the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(chip(), QStringLiteral("3"));

    // A database that refuses the deletion: the card leaves at once, then comes back.
    sqlite3 *raw = nullptr;
    // A second connection to the same database file. Triggers belong to the database, so they also
    // stop what the ledger does over its own connection.
    ASSERT_EQ(sqlite3_open(db->databasePath().toUtf8().constData(), &raw), SQLITE_OK);
    // Updates are refused as well as deletions, so it fails whether the ledger removes the row or
    // just marks it.
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TRIGGER refuse BEFORE DELETE ON transactions BEGIN SELECT RAISE(ABORT, 'no'); END;"
                           "CREATE TRIGGER refuseMark BEFORE UPDATE ON transactions BEGIN SELECT RAISE(ABORT, 'no'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    QList<int> counts;
    // Notes the row count at each model reset. 2 and then 3 shows that the card left before the
    // database answered and came back after the refusal; the final count alone could not tell this
    // from a card that never left.
    QObject::connect(screen->model(), &QAbstractItemModel::modelReset, screen,
                     [&counts, screen] { counts.append(screen->model()->rowCount()); });
    auto failed = std::make_shared<bool>(false);
    [](TransactionsScreen *s, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await s->deleteEntry(0, true);
        *done = true;
    }(screen, failed);
    answer("confirmButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *failed; }, 10000));
    EXPECT_EQ(counts, (QList<int>{2, 3})) << "the card leaves at once and comes back";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(chip(), QStringLiteral("3"));
    EXPECT_EQ(toasts->currentType(), ToastType::error);
    EXPECT_EQ(toasts->currentMessage(), QStringLiteral("Could not delete the entry. Please try again."));

    // Confirmed on a database that takes it: the entry is gone after the reload.
    ASSERT_EQ(sqlite3_exec(raw, "DROP TRIGGER refuse; DROP TRIGGER refuseMark;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    auto deleted = std::make_shared<bool>(false);
    [](TransactionsScreen *s, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await s->deleteEntry(0, true);
        *done = true;
    }(screen, deleted);
    answer("confirmButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return *deleted; }, 10000));
    EXPECT_EQ(chip(), QStringLiteral("2"));
    // Checks the database as well, so a card that is merely hidden would not pass.
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(LedgerList, DragTowardsTheStartPastAThirdAsksToDelete)
{
    // The swipe follows the reading direction, so the test runs once for each: to the left in a
    // left-to-right layout, to the right in the other.
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        TransactionsScreen *screen = open();
        screen->setLayoutDirection(direction);
        auto *list = find<TransactionListView>("ledgerList");
        QWidget *port = list->viewport();
        QSignalSpy asked(list, &TransactionListView::deleteRequested);
        QSignalSpy opened(list, &TransactionListView::openRequested);
        const QRect card = list->visualRect(list->model()->index(1, 0));
        const int towardsStart = direction == Qt::LeftToRight ? -1 : 1;
        auto drag = [&](int distance) {
            const QPoint from = card.center();
            const QPoint to = from + QPoint(towardsStart * distance, 0);
            // Sends the events straight to the viewport, with the position in both local and
            // screen coordinates.
            auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
                QMouseEvent e(type, at, port->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
                QCoreApplication::sendEvent(port, &e);
            };
            send(QEvent::MouseButtonPress, from, Qt::LeftButton);
            // The first move stops halfway, so the view sees a drag under way and not one jump to
            // the end.
            send(QEvent::MouseMove, from + (to - from) / 2, Qt::LeftButton);
            send(QEvent::MouseMove, to, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        };
        // The limit is a third of the width. A fifth must ask nothing and a half must ask once,
        // and the second drag also shows that the first left the card usable.
        drag(port->width() / 5);
        EXPECT_EQ(asked.count(), 0) << "a short drag slides back";
        drag(port->width() / 2);
        ASSERT_EQ(asked.count(), 1);
        // The signal carries the row of the dragged card, which is row 1 in both directions.
        EXPECT_EQ(asked.at(0).at(0).toInt(), 1);
        EXPECT_TRUE(asked.at(0).at(1).toBool());
        EXPECT_EQ(opened.count(), 0) << "a drag is no tap";
        // The delete question the drag asked is closed, or it covers the next round's page.
        while (OverlayDialog *question = OverlayDialog::topOpenIn(port->window()))
            question->dismiss();
        nav->pop();
        // Deletes the popped page now, so the next round's lookup by name finds the list of its
        // own page.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(LedgerList, AddButtonPushesANewReceivedEntry)
{
    open();
    find<QToolButton>("ledgerAddButton")->click();
    auto *editor = qobject_cast<AddEditTransactionScreen *>(nav->top());
    ASSERT_NE(editor, nullptr);
    // The button opens the editor without an entry, so it must be in add mode and start as
    // received.
    EXPECT_FALSE(editor->isEditing());
    EXPECT_TRUE(editor->isCredit());
}

} // namespace
} // namespace vk::test
