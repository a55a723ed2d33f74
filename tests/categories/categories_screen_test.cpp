/*
 * Works the categories screen with clicks and key presses, then compares what it shows with what
 * the database holds. Tests that need the seeded categories reload the ledger first and then push
 * the screen onto the navigator. Dialogs are looked up through the window, filled in or answered,
 * and waited for until they are gone; after that the count badge, the rows and the stored
 * categories have to agree. The database, ledger, navigator and toasts come from the LedgerScreens
 * fixture, and the helpers here add ways to read and drive them.
 */
#include "app/providers/app_lang.h"
#include "app/screens/categories/categories_screen.h"
#include "app/screens/categories/category_dialog.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/transactions/add_edit_transaction_screen.h"
#include "app/screens/transactions/transaction_filter_dialog.h"
#include "app/screens/transactions/transactions_screen.h"
#include "app/utils/async.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/overlay_dialog.h"
#include "platform/platform.h"
#include "tests/transactions/ledger_screen_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace vk::test {
namespace {

class Categories : public LedgerScreens {
public:
    // Takes the dependencies as an argument so that a test can leave out the signed-in user or
    // hand in a broken ledger. The back callback only counts in backs and pops nothing itself.
    CategoriesScreen *open(LedgerScreenDeps with)
    {
        auto *screen = new CategoriesScreen(with, {.onBack = [this] { ++backs; }});
        nav->push(screen);
        return screen;
    }
    CategoriesScreen *open() { return open(deps()); }

    // The user's categories after the first read has seeded the defaults.
    QList<CategoryModel> storedCategories() { return runTask(db->getCategories(kUser)); }
    // Asks the database and not the screen's model, so a hit proves that the write landed. When a
    // name occurs twice, the first in the query's order is returned.
    std::optional<CategoryModel> storedNamed(const QString &name)
    {
        for (const CategoryModel &c : storedCategories())
            if (c.name == name)
                return c;
        return std::nullopt;
    }
    // Writes straight to the database, past the ledger, so callers reload before they open a
    // screen that should show the entry. A null party leaves the entry tied to its category alone.
    // Both date fields name the same day, 1 May 2024, the second one day first.
    qint64 addEntry(std::optional<qint64> party, qint64 category, double credit, double debit)
    {
        TransactionModel t;
        t.userId = kUser;
        t.partyId = party;
        t.categoryId = category;
        t.credit = credit;
        t.debit = debit;
        t.transDatetime = QStringLiteral("2024-05-01 10:00:00");
        t.dateStr = QStringLiteral("01/05/2024");
        return runTask(db->insertTransaction(t));
    }
    // Gives -1 when no row bears the name, so callers test the sign. The first row wins among
    // duplicates.
    static int rowNamed(CategoriesScreen *screen, const QString &name)
    {
        for (int r = 0; r < screen->model()->rowCount(); ++r)
            if (screen->model()->row(r).category.name == name)
                return r;
        return -1;
    }
    // A dialog that was answered may stay a child of the window for a while, so it must also be
    // open and not finished to count. Null means that no dialog is up, which is what the waits
    // after a save or a delete look for.
    OverlayDialog *openDialog() const
    {
        for (OverlayDialog *d : window.findChildren<OverlayDialog *>())
            if (d->isOpen() && !d->isFinished())
                return d;
        return nullptr;
    }
    QString badge(CategoriesScreen *screen) const
    {
        return screen->findChild<QLabel *>(QStringLiteral("categoriesCount"))->text();
    }
    // Types the name and presses the dialog's button.
    static void submit(CategoryDialog *dialog, const QString &name)
    {
        dialog->nameField()->setText(name);
        dialog->saveButton()->click();
    }

    int backs = 0;
};

TEST_F(Categories, AddTrimsTheNameAndBlankDoesNothing)
{
    reload();
    // Counted at run time, so later checks are relative to it and hold for whatever number of
    // defaults is seeded.
    const qsizetype seeded = ledger->categories().size();
    ASSERT_GT(seeded, 0);
    CategoriesScreen *screen = open();
    EXPECT_EQ(badge(screen), QString::number(seeded));

    screen->findChild<QToolButton *>(QStringLiteral("categoriesAdd"))->click();
    auto *dialog = qobject_cast<CategoryDialog *>(openDialog());
    ASSERT_NE(dialog, nullptr);
    submit(dialog, QStringLiteral("   "));
    // Nothing signals that a dialog stayed open, so a short wait gives a wrong close or write the
    // chance to show itself before the checks.
    QTest::qWait(20);
    EXPECT_TRUE(dialog->isOpen() && !dialog->isFinished());
    EXPECT_EQ(storedCategories().size(), seeded);

    // Enter in the field saves; a repeated name is taken like any other.
    dialog->nameField()->setText(QStringLiteral("  Salary  "));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog() == nullptr; }, 5000));
    const std::optional<CategoryModel> added = storedNamed(QStringLiteral("Salary"));
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->syncStatus, QStringLiteral("pending_insert"));
    EXPECT_EQ(added->userId, kUser);
    EXPECT_EQ(badge(screen), QString::number(seeded + 1));
    EXPECT_GE(rowNamed(screen, QStringLiteral("Salary")), 0);

    screen->showAddEditCategoryDialog();
    submit(qobject_cast<CategoryDialog *>(openDialog()), QStringLiteral("Salary"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog() == nullptr; }, 5000));
    // Two more than the seeded ones: the second Salary became a row of its own and did not replace
    // the first.
    EXPECT_EQ(storedCategories().size(), seeded + 2);
}

TEST_F(Categories, RenameFromTheRowMenuKeepsTheRow)
{
    reload();
    // A copy taken before the rename, to compare the stored row with afterwards.
    const CategoryModel before = ledger->categories().first();
    CategoriesScreen *screen = open();
    QListView *list = screen->listView();
    // The delegate works out where the row's menu button lies from the row's rectangle and the
    // layout direction. The click goes to the viewport, since that is where an item view receives
    // its mouse events.
    const QRect menu = CategoryRowDelegate::menuRect(list->visualRect(screen->model()->index(0)), list->layoutDirection());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, menu.center());
    // The click returns with the menu still up, so the menu must not be run in a blocking exec.
    // Triggering the action by object name saves aiming at a menu item.
    auto *popup = window.findChild<QMenu *>(QStringLiteral("categoryMenu"));
    ASSERT_NE(popup, nullptr);
    popup->findChild<QAction *>(QStringLiteral("categoryMenu_edit"))->trigger();
    auto *dialog = qobject_cast<CategoryDialog *>(openDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameField()->text(), before.name);

    submit(dialog, QString());
    QTest::qWait(20);
    EXPECT_EQ(openDialog(), dialog);
    submit(dialog, QStringLiteral(" Zakat "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog() == nullptr; }, 5000));
    const std::optional<CategoryModel> renamed = storedNamed(QStringLiteral("Zakat"));
    ASSERT_TRUE(renamed.has_value());
    // The rename has to update the row in place: entries refer to a category by id, so a delete
    // followed by an insert would cut them off.
    EXPECT_EQ(renamed->id, before.id);
    EXPECT_EQ(renamed->uuid, before.uuid);
    EXPECT_EQ(renamed->createdAt, before.createdAt);
    EXPECT_EQ(renamed->syncStatus, QStringLiteral("pending_update"));
    EXPECT_GE(rowNamed(screen, QStringLiteral("Zakat")), 0);
    EXPECT_LT(rowNamed(screen, before.name), 0);
}

TEST_F(Categories, DeleteAsksAndLeavesTheEntriesTheirCategory)
{
    reload();
    const CategoryModel doomed = ledger->categories().first();
    const qint64 entry = addEntry(std::nullopt, *doomed.id, 10, 0);
    // The entry bypassed the ledger, which has to read it before the screen opens.
    reload();
    const qsizetype count = ledger->categories().size();
    CategoriesScreen *screen = open();
    QListView *list = screen->listView();
    list->setFocus();
    list->setCurrentIndex(screen->model()->index(rowNamed(screen, doomed.name)));
    // Cancel comes first, then confirm. The second key press relies on the cancelled dialog having
    // left the current row as it was, with the badge still at the full count.
    for (bool confirm : {false, true}) {
        QTest::keyClick(list, Qt::Key_Delete);
        auto *dialog = qobject_cast<DeleteCategoryDialog *>(openDialog());
        ASSERT_NE(dialog, nullptr);
        (confirm ? dialog->actionRow()->confirmButton() : dialog->actionRow()->cancelButton())->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog() == nullptr; }, 5000));
        if (!confirm) {
            EXPECT_EQ(badge(screen), QString::number(count));
        }
    }
    EXPECT_EQ(badge(screen), QString::number(count - 1));
    EXPECT_LT(rowNamed(screen, doomed.name), 0);
    // The category is gone from the screen, but its entry must survive with the same id and still
    // hold the deleted category's id.
    const QList<TransactionModel> entries = runTask(db->getTransactions(kUser));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().id, entry);
    EXPECT_EQ(entries.first().categoryId, doomed.id);
}

TEST_F(Categories, RowsShowTotalsPerCurrency)
{
    reload();
    const QList<CategoryModel> categories = ledger->categories();
    ASSERT_GE(categories.size(), 3);
    // The second argument is the party's currency: 16 appears as ৳ and 209 as $ in the expected
    // texts.
    const qint64 taka = addParty(QStringLiteral("Karim"), 16);
    const qint64 dollar = addParty(QStringLiteral("Sam"), 209);
    // The first category nets 100 - 250 = -150, shown as 150.00 Payable. The second gets 100 and
    // 50 in two currencies, which stay apart. The third has no entry and shows zero as Receivable.
    addEntry(taka, *categories[0].id, 100, 0);
    addEntry(taka, *categories[0].id, 0, 250);
    addEntry(taka, *categories[1].id, 100, 0);
    addEntry(dollar, *categories[1].id, 50, 0);
    reload();
    CategoriesScreen *screen = open();
    // A no-break space joins symbol and amount; a plain space in the expected text would not
    // match.
    const QString nb(QChar(0x00A0));
    const struct {
        int category;
        QString accessible;
    } cases[] = {
        {0, categories[0].name + ", ৳" + nb + "150.00 Payable"},
        {1, categories[1].name + ", ৳" + nb + "100.00 Receivable, $" + nb + "50.00 Receivable"},
        {2, categories[2].name + ", ৳" + nb + "0.00 Receivable"},
    };
    for (const auto &c : cases) {
        // Looked up by name, so the check does not depend on the model and the ledger sharing one
        // order.
        const int row = rowNamed(screen, categories[c.category].name);
        ASSERT_GE(row, 0);
        EXPECT_EQ(screen->model()->index(row).data(Qt::AccessibleTextRole).toString(), c.accessible);
    }
    // Two currencies take a taller row than one.
    QListView *list = screen->listView();
    EXPECT_GT(list->visualRect(screen->model()->index(rowNamed(screen, categories[1].name))).height(),
              list->visualRect(screen->model()->index(rowNamed(screen, categories[0].name))).height());
}

TEST_F(Categories, NobodySignedInWritesNothing)
{
    reload();
    const qsizetype count = ledger->categories().size();
    // The null stands where auth goes, which is how the screen is told that nobody is signed in.
    CategoriesScreen *screen = open({ledger.get(), currencies.get(), nullptr, &clock});
    CategoryDialog *dialog = screen->showAddEditCategoryDialog();
    submit(dialog, QStringLiteral("Salary"));
    QTest::qWait(20);
    EXPECT_EQ(toasts->currentMessage(), QStringLiteral("Please sign in to save changes."));
    EXPECT_EQ(openDialog(), dialog);
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Salary"));
    dialog->dismiss();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog() == nullptr; }, 5000));

    // Deleting shows the same message as saving, so the first toast has to go, or the later check
    // would pass on the old one.
    toasts->hideCurrent();
    // The coroutine waits for the user's answer. Running it to its end here would hang, since the
    // button is only pressed further down, so it is detached.
    detach(screen->confirmDeleteCategory(ledger->categories().first()), QStringLiteral("test"));
    auto *ask = qobject_cast<DeleteCategoryDialog *>(openDialog());
    ASSERT_NE(ask, nullptr);
    ask->actionRow()->confirmButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog() == nullptr; }, 5000));
    EXPECT_EQ(toasts->currentMessage(), QStringLiteral("Please sign in to save changes."));
    EXPECT_EQ(storedCategories().size(), count);
    EXPECT_EQ(badge(screen), QString::number(count));
}

TEST_F(Categories, FailedWriteKeepsTheDialogAndTheName)
{
    // This ledger has no categories to show and its writes fail, so the page for an empty list
    // appears and its own add button leads to the dialog.
    BrokenLedger broken = brokenLedger();
    CategoriesScreen *screen = open({broken.ledger.get(), currencies.get(), auth.get(), &clock});
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("categoriesEmpty"))->isVisibleTo(screen));
    screen->findChild<QPushButton *>(QStringLiteral("categoriesEmptyAdd"))->click();
    auto *dialog = qobject_cast<CategoryDialog *>(openDialog());
    ASSERT_NE(dialog, nullptr);
    submit(dialog, QStringLiteral("Rent"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts->currentMessage().isEmpty(); }, 5000));
    EXPECT_EQ(toasts->currentMessage(), QStringLiteral("Could not save. Nothing was changed."));
    EXPECT_EQ(openDialog(), dialog);
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Rent"));
    // After the failure the dialog must be usable again, so that the same name can be saved once
    // more without typing it anew.
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    dialog->dismiss();
}

TEST_F(Categories, RowOpensItsLedgerAndBackCloses)
{
    reload();
    const CategoryModel first = ledger->categories().first();
    CategoriesScreen *screen = open();
    QListView *list = screen->listView();
    // Row 0 is taken to be the ledger's first category. The middle of the row opens the ledger,
    // not the row's menu.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(screen->model()->index(0)).center());
    auto *ledgerPage = qobject_cast<TransactionsScreen *>(nav->top());
    ASSERT_NE(ledgerPage, nullptr);
    EXPECT_EQ(ledgerPage->filter().categoryId, first.id);
    // Brings the categories screen back on top before its own arrow is pressed.
    nav->pop();
    screen->findChild<AppTitleBar *>()->backButton()->click();
    EXPECT_EQ(backs, 1);

    // From the entry editor the page has no callback: the arrow pops it.
    auto *editor = new AddEditTransactionScreen(deps());
    nav->push(editor);
    editor->findChild<QToolButton *>(QStringLiteral("manageCategoriesButton"))->click();
    auto *pushed = qobject_cast<CategoriesScreen *>(nav->top());
    ASSERT_NE(pushed, nullptr);
    pushed->findChild<AppTitleBar *>()->backButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->top() == editor; }, 5000));
}

TEST_F(Categories, ALanguageChangeRetranslatesInPlace)
{
    // Lasts for the length of the test, so the language switch finds a fake store in place of a
    // real one.
    ScopedProvide<PreferenceStore> store(std::make_shared<FakePreferenceStore>());
    reload();
    CategoriesScreen *screen = open();
    const QString badgeBefore = badge(screen);
    runTask(AppLang::instance().setLang(QStringLiteral("bn")));
    // Whatever the change has queued must run before the texts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->findChild<AppTitleBar *>()->title(), AppLang::textIn(QStringLiteral("bn"), "categories"));
    EXPECT_TRUE(screen->model()->index(0).data(Qt::AccessibleTextRole).toString().endsWith(
        AppLang::textIn(QStringLiteral("bn"), "receivable")));
    // The count reads the same in both languages, digits included.
    EXPECT_EQ(badge(screen), badgeBefore);
    EXPECT_EQ(nav->top(), screen);
    // AppLang is one instance for the whole test program, so English is put back for the tests
    // that follow.
    runTask(AppLang::instance().setLang(QStringLiteral("en")));
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->findChild<AppTitleBar *>()->title(), QStringLiteral("Categories"));
}

} // namespace
} // namespace vk::test
