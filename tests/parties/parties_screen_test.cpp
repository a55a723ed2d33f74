/*
 * Runs a parties screen, and the dashboard that holds one, on the fixture's auth, currency and
 * ledger providers. Most tests sign in, add parties and then open the screen; signing in also
 * loads the currencies, which adding a party without a currency id relies on. They act through
 * menu actions, the search field and the filter dialog, and read the tab models, tab texts and
 * toasts. Callbacks passed to the screen record a press on Back and the pages asked for. Balances
 * are compared in whole cents.
 */
#include "app/models/user_model.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/dashboard/dashboard_screen.h"
#include "app/screens/dashboard/home_tab.h"
#include "app/screens/parties/parties_screen.h"
#include "app/screens/parties/party_detail_screen.h"
#include "app/screens/parties/party_filter_dialog.h"
#include "app/screens/statements/document/statement_rows.h"
#include "app/utils/display_amount.h"
#include "tests/shell/screen_fixture.h"
#include "tests/support/run_task.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

// Finishes without waiting for anything and gives an empty set, so the screen is told of no
// pending reminder.
QCoro::Task<QSet<int>> noReminders() { co_return QSet<int>{}; }

class PartiesScreenTest : public ScreenFixture {
public:
    // The id matches the userId that the helpers and tests write. The currencies are loaded here
    // too, so a test that skips this step has neither a user nor a primary currency.
    void signIn()
    {
        UserModel user;
        user.id = 5;
        user.name = QStringLiteral("Rahim");
        user.email = QStringLiteral("rahim@example.com");
        scope->auth().setCurrentUser(user);
        runTask(scope->currencies().loadCurrencies());
    }

    // Waits for the insert to finish and returns the party's id. Without a currency id the primary
    // currency is read directly, so signIn must come first; a test without a user passes an id of
    // its own.
    qint64 addParty(const QString &name, std::optional<QString> phone = std::nullopt, int archive = 0,
                    std::optional<qint64> currencyId = std::nullopt)
    {
        PartyModel p;
        p.userId = 5;
        p.name = name;
        p.phone = phone;
        p.archive = archive;
        p.currencyId = currencyId ? *currencyId : scope->currencies().primaryCurrency()->id;
        return runTask(scope->ledger().addParty(p, scope->currencies()));
    }

    PartiesScreen *open()
    {
        // The callbacks stand in for the surrounding app. Opening a party page notes which page
        // and which party were asked for, pushes an empty widget and returns it, so no real page
        // is built in these tests.
        auto *s = new PartiesScreen(*scope, {.onBack = [this] { ++backs; },
                                             .openPartyPage = [this](DashboardPartyPage page, const PartyModel &party) {
                                                 opened.append({page, party.name});
                                                 auto *w = new QWidget;
                                                 w->setObjectName(QStringLiteral("partyPageStub"));
                                                 nav().push(w);
                                                 return w;
                                             },
                                             .pendingReminderIds = [] { return noReminders(); }});
        nav().push(s);
        return s;
    }

    // Reads the tab's own model in row order, so a comparison checks both which parties are there
    // and how they are sorted.
    QStringList names(PartiesScreen *s, int tab) const
    {
        QStringList out;
        for (int r = 0; r < s->model(tab)->rowCount(); ++r)
            out << s->model(tab)->card(r).party.name;
        return out;
    }
    QString tabText(int tab) const { return find<QTabBar>("partiesTabs")->tabText(tab); }

    int backs = 0;
    QList<std::pair<DashboardPartyPage, QString>> opened;
};

TEST_F(PartiesScreenTest, TabsSplitTheOrderedListAndCountIt)
{
    signIn();
    // Added out of alphabetical order and with the archived party in the middle, so the lists
    // below can come out right only by sorting and by splitting on the archive flag.
    addParty(QStringLiteral("karim"));
    addParty(QStringLiteral("Bashir"), std::nullopt, 1);
    addParty(QStringLiteral("Amina"));
    PartiesScreen *s = open();
    EXPECT_EQ(s->currentTab(), PartiesScreen::activeTab);
    EXPECT_EQ(names(s, PartiesScreen::activeTab), (QStringList{"Amina", "karim"}));
    EXPECT_EQ(names(s, PartiesScreen::archiveTab), (QStringList{"Bashir"}));
    EXPECT_EQ(names(s, PartiesScreen::allTab), (QStringList{"Amina", "Bashir", "karim"}));
    EXPECT_EQ(tabText(0), QStringLiteral("Active (2)"));
    EXPECT_EQ(tabText(1), QStringLiteral("Archive (1)"));
    EXPECT_EQ(tabText(2), QStringLiteral("All (3)"));
    // The count covers active and archived parties together, whichever tab is open.
    EXPECT_EQ(find<QLabel>("partiesCount")->text(), QStringLiteral("3"));
    // The default order with no currency chosen does not count as a filter, so the button stays
    // plain.
    EXPECT_FALSE(find<QToolButton>("partiesFilterButton")->property("highlighted").toBool());

    find<QToolButton>("partiesBack")->click();
    EXPECT_EQ(backs, 1);
}

TEST_F(PartiesScreenTest, SearchIsUsedAsTypedOnNameAndPhone)
{
    signIn();
    addParty(QStringLiteral("Karim Store"), QStringLiteral("+880 1711"));
    addParty(QStringLiteral("Lima"));
    addParty(QStringLiteral("Store"));
    PartiesScreen *s = open();
    const struct {
        const char *search;
        QStringList all;
    } cases[] = {
        {"store", {"Karim Store", "Store"}},
        {" store", {"Karim Store"}}, // the blank must be in the name
        {"1711", {"Karim Store"}},
        {"LIMA", {"Lima"}},
        {"  ", {}},
        {"", {"Karim Store", "Lima", "Store"}},
    };
    // The text goes in untrimmed. Two blanks match nothing, since no name or phone here has two in
    // a row, while an empty search lets all three parties through. "1711" is found in the phone,
    // and a party without a phone is matched by name alone.
    for (const auto &c : cases) {
        s->searchField()->setText(QString::fromUtf8(c.search));
        EXPECT_EQ(names(s, PartiesScreen::allTab), c.all) << c.search;
    }
    // A search without a match brings up the tab's empty state. The clear button must then empty
    // the field and bring back the three rows.
    s->searchField()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(s->showsEmptyState(PartiesScreen::allTab));
    find<QToolButton>("partiesSearchClear")->click();
    EXPECT_EQ(s->searchField()->text(), QString());
    EXPECT_EQ(s->model(PartiesScreen::allTab)->rowCount(), 3);
}

TEST_F(PartiesScreenTest, CurrencyFilterAndOrderHighlightTheButtonAndKeepTheSearch)
{
    signIn();
    const qint64 second = scope->currencies().secendCurrency()->id;
    addParty(QStringLiteral("Amina"));
    addParty(QStringLiteral("Zaid"), std::nullopt, 0, second);
    PartiesScreen *s = open();
    // Both names contain an "a", so this search hides nobody. When the list shrinks to Zaid below,
    // the currency alone is the cause.
    s->searchField()->setText(QStringLiteral("a"));
    s->showFilterDialog();
    ASSERT_TRUE(waitForDialog("partyFilterDialog"));
    auto *filter = static_cast<PartyFilterDialog *>(dialog("partyFilterDialog"));
    const int idx = filter->currencyBox()->findData(second);
    // findData gives -1 for a missing entry. Index 0 is ruled out as well, because choosing the
    // entry that is already first would change nothing.
    ASSERT_GT(idx, 0);
    filter->currencyBox()->setCurrentIndex(idx);
    // Qt sends activated only when a user picks an entry, not when code sets the index, so the
    // test sends it by hand for a listener on that signal.
    Q_EMIT filter->currencyBox()->activated(idx);
    EXPECT_EQ(names(s, PartiesScreen::allTab), (QStringList{"Zaid"}));
    EXPECT_TRUE(find<QToolButton>("partiesFilterButton")->property("highlighted").toBool());
    EXPECT_FALSE(find<QWidget>("partiesCurrencyChip")->isHidden());
    // Reset puts back the order and drops the currency. The search belongs to the field on the
    // screen and has to survive it.
    filter->findChild<QPushButton *>("filterReset")->click();
    EXPECT_EQ(s->filter().sort, PartySortOption::nameAsc);
    EXPECT_FALSE(s->filter().currencyId.has_value());
    EXPECT_EQ(s->filter().search, QStringLiteral("a"));
    EXPECT_EQ(names(s, PartiesScreen::allTab), (QStringList{"Amina", "Zaid"}));
    EXPECT_FALSE(find<QToolButton>("partiesFilterButton")->property("highlighted").toBool());

    // Starts from the filter in use and changes only the order, which shows that another order
    // lights the button without a currency being chosen.
    PartyListFilter byActivity = s->filter();
    byActivity.sort = PartySortOption::recentActivity;
    s->setFilter(byActivity);
    EXPECT_TRUE(find<QToolButton>("partiesFilterButton")->property("highlighted").toBool());
}

TEST_F(PartiesScreenTest, ArchiveMovesTheRowBetweenTabsWithItsToast)
{
    signIn();
    addParty(QStringLiteral("Amina"));
    PartiesScreen *s = open();
    // The arguments are the tab, the row in that tab and the name of the action. Row 0 is the one
    // party there is.
    s->runMenuAction(PartiesScreen::activeTab, 0, QStringLiteral("archive"));
    ASSERT_TRUE(waitForToast(QStringLiteral("Party Archived")));
    EXPECT_EQ(s->model(PartiesScreen::activeTab)->rowCount(), 0);
    EXPECT_EQ(tabText(1), QStringLiteral("Archive (1)"));
    // Each tab judges its own emptiness: Active has just lost its last row while Archive has
    // gained one.
    EXPECT_TRUE(s->showsEmptyState(PartiesScreen::activeTab));
    EXPECT_FALSE(s->showsEmptyState(PartiesScreen::archiveTab));
    view->toastHost()->hideCurrent();
    // The same action name works in both directions. On a party that is already archived it
    // restores it, and the toast says so.
    s->runMenuAction(PartiesScreen::archiveTab, 0, QStringLiteral("archive"));
    ASSERT_TRUE(waitForToast(QStringLiteral("Party Restored to Active")));
    EXPECT_EQ(tabText(0), QStringLiteral("Active (1)"));
}

TEST_F(PartiesScreenTest, WithoutAUserNothingIsWrittenAndNoReminderOpens)
{
    // A currency id is given because no primary currency is loaded without signIn, and the helper
    // would have none to fall back on.
    addParty(QStringLiteral("Amina"), std::nullopt, 0, 16);
    PartiesScreen *s = open();
    ASSERT_FALSE(scope->auth().currentUser());
    // No currency list and no primary currency: the list's placeholder symbol.
    ASSERT_FALSE(scope->currencies().primaryCurrency());
    EXPECT_EQ(s->model(PartiesScreen::activeTab)->card(0).amount, displayAmount(QStringLiteral("$"), 0.0));
    s->runMenuAction(PartiesScreen::activeTab, 0, QStringLiteral("archive"));
    // The refusal comes at once, so the toast is read without waiting. The archive flag on the
    // next line shows that nothing was written.
    EXPECT_EQ(toast(), QStringLiteral("Please sign in to save changes."));
    EXPECT_EQ(scope->ledger().parties().first().archive, 0);
    s->runMenuAction(PartiesScreen::activeTab, 0, QStringLiteral("remind"));
    EXPECT_TRUE(opened.isEmpty());
    // Scheduling still opens its page without a user. Being the first entry in opened, it also
    // confirms that "remind" opened none.
    s->runMenuAction(PartiesScreen::activeTab, 0, QStringLiteral("schedule"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first, DashboardPartyPage::scheduleReminder);
}

TEST_F(PartiesScreenTest, RowsShowSettledCentsCurrencyFallbackAndTheInitial)
{
    signIn();
    // The empty name sorts ahead of "Lost", which is why Lost is read from row 1 below.
    addParty(QString());
    addParty(QStringLiteral("Lost"), std::nullopt, 0, 987654);
    PartiesScreen *s = open();
    const QString primarySymbol = scope->currencies().primaryCurrency()->currencySymbol;
    const PartyCard lost = s->model(PartiesScreen::allTab)->card(1);
    EXPECT_EQ(lost.party.name, QStringLiteral("Lost"));
    // The party's currency id is in no loaded currency, so its amount is shown with the symbol of
    // the primary one.
    EXPECT_EQ(lost.amount, displayAmount(primarySymbol, 0.0));

    const struct {
        QString name;
        QString initial;
    } initials[] = {{QString(), "P"}, {"amina", "A"}, {"রহিম", "র"}, {"𝒜x", "𝒜"}};
    // An empty name gives "P" and a Latin letter is raised to a capital. The last name begins with
    // a character outside the basic plane, which takes two UTF-16 units, so an initial cut after a
    // single QChar would be half a character.
    for (const auto &c : initials)
        EXPECT_EQ(partyInitial(c.name), c.initial) << c.name.toStdString();

    // Sums that are not exact in binary: the sign is read in whole cents.
    const struct {
        double debit, credit;
        qint64 cents;
    } balances[] = {{0.30, 0.10 + 0.20, 0}, {0.10 + 0.20, 0.30, 0}, {0, 0.01, -1}, {12.5, 0, 1250}};
    // The balance is debit minus credit: 12.5 against 0 gives 1250 cents, and 0 against 0.01 gives
    // -1. As doubles, 0.10 + 0.20 lies a little above 0.30, yet the result must be 0 whichever
    // side holds the sum.
    for (const auto &c : balances) {
        PartyModel p;
        p.totalDebit = c.debit;
        p.totalCredit = c.credit;
        EXPECT_EQ(partyBalanceCents(p), c.cents) << c.debit << " " << c.credit;
    }
}

TEST_F(PartiesScreenTest, DashboardPartiesTabOpensTheScreenAfresh)
{
    signIn();
    auto *d = new DashboardScreen(*scope, DashboardServices::fromProcess(*scope));
    nav().replaceAll(d);
    d->setCurrentTab(1);
    auto *s = d->findChild<PartiesScreen *>();
    ASSERT_NE(s, nullptr);
    // The search text and the tab are moved away from their defaults, so a screen that was kept
    // and shown again would give itself away below.
    s->searchField()->setText(QStringLiteral("x"));
    s->setCurrentTab(PartiesScreen::allTab);
    find<QToolButton>("partiesBack")->click();
    EXPECT_EQ(d->currentTab(), 0);
    // The screen that was left may still be waiting for its deletion. It has to be gone first, or
    // findChild could return it in place of the new one.
    flushDeletes();
    d->setCurrentTab(1);
    s = d->findChild<PartiesScreen *>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->currentTab(), PartiesScreen::activeTab);
    EXPECT_EQ(s->searchField()->text(), QString());
}

TEST_F(PartiesScreenTest, HomeCardsAndListRowsOpenThePartyPage)
{
    signIn();
    addParty(QStringLiteral("Amina"));
    auto *d = new DashboardScreen(*scope, DashboardServices::fromProcess(*scope));
    nav().replaceAll(d);
    // Tab 0 opens the party from its home card and tab 1 from its list row. Both ways must lead to
    // the same kind of page for the same party.
    for (int tab : {0, 1}) {
        d->setCurrentTab(tab);
        if (tab == 0)
            d->homeTab()->openParty(0);
        else
            d->findChild<PartiesScreen *>()->openParty(PartiesScreen::activeTab, 0);
        auto *page = qobject_cast<PartyDetailScreen *>(nav().top());
        ASSERT_NE(page, nullptr) << tab;
        EXPECT_EQ(page->shownParty().name, QStringLiteral("Amina"));
        find<QToolButton>("partyDetailBack")->click();
        // Back does not take the page off at once, so the test waits for the dashboard to be on
        // top before the next pass opens another page.
        ASSERT_TRUE(QTest::qWaitFor([&] { return nav().top() == d; }, 8000)) << tab;
        flushDeletes();
    }
}

TEST_F(PartiesScreenTest, HomeCardsReadTheSignInWholeCents)
{
    signIn();
    const qint64 id = addParty(QStringLiteral("Amina"));
    // Credits of 0.1 and 0.2 face a debit of 0.3. Added as doubles the credits come out slightly
    // larger, so debit minus credit is a tiny negative number and not zero.
    for (const double credit : {0.1, 0.2}) {
        TransactionModel t;
        t.userId = 5;
        t.partyId = id;
        t.credit = credit;
        t.transDatetime = QStringLiteral("2024-05-01 09:00:00");
        runTask(scope->ledger().addTransaction(t, scope->currencies()));
    }
    TransactionModel owed;
    owed.userId = 5;
    owed.partyId = id;
    owed.debit = 0.3;
    owed.transDatetime = QStringLiteral("2024-05-02 09:00:00");
    runTask(scope->ledger().addTransaction(owed, scope->currencies()));
    auto *d = new DashboardScreen(*scope, DashboardServices::fromProcess(*scope));
    nav().replaceAll(d);
    const PartyCard card = d->homeTab()->model()->card(0);
    // A raw comparison of the sums would turn the card to payable over that tiny remainder. In
    // whole cents the balance is 30 - 30 = 0, and zero counts as receivable.
    EXPECT_TRUE(card.receivable);
    EXPECT_EQ(card.amount, displayAmount(scope->currencies().primaryCurrency()->currencySymbol, 0.0));
}

} // namespace
} // namespace vk::test
