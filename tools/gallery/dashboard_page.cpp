// The dashboard over a small sample ledger in the language being drawn: the home tab
// (title bar, overview, parties), its quick-action menu, the filter dialog, the party
// dialog, a launch notice, an empty search, and the all-currencies summary.
#include "app/database/db_helper.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/dashboard/all_currencies_summary_screen.h"
#include "app/screens/dashboard/dashboard_screen.h"
#include "app/screens/dashboard/home_tab.h"
#include "app/screens/dashboard/launch_notices.h"
#include "app/screens/parties/party_dialog.h"
#include "app/utils/async.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/gallery_samples.h"
#include "tools/gallery/shell_gallery.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <map>

namespace vk::gallery {

namespace {

// Each branch must return exactly four names: useSample() loops over this list and indexes its
// four currencies and balances with the same counter. Codes without a branch get the Latin names.
QStringList sampleNames(const Sample &sample)
{
    if (sample.code == QLatin1String("bn"))
        return {sample.partyName, QStringLiteral("করিম স্টোর"), QStringLiteral("রহিম ট্রেডার্স"), QStringLiteral("সুমি")};
    if (sample.code == QLatin1String("ar"))
        return {sample.partyName, QStringLiteral("متجر كريم"), QStringLiteral("تجارة رحيم"), QStringLiteral("سمية")};
    if (sample.code == QLatin1String("hi"))
        return {sample.partyName, QStringLiteral("करीम स्टोर"), QStringLiteral("रहीम ट्रेडर्स"), QStringLiteral("सुमी")};
    return {sample.partyName, QStringLiteral("Karim Store"), QStringLiteral("Rahim Traders"), QStringLiteral("Sumi")};
}

// One signed-in user per language with four parties in three currencies.
void useSample(const Sample &sample)
{
    // Kept between calls, so a page drawn later in the same language can find the user already
    // made for it.
    static std::map<QString, qint64> users;
    DBHelper &db = galleryScope().db();
    const qint64 user = sampleUser(users, sample.code, 31, [&](qint64 user) {
        const QStringList names = sampleNames(sample);
        // Entry i of names, currency and balance describes one party. The first two share currency
        // 16, which makes three currencies for four parties.
        const qint64 currency[] = {16, 16, 207, 3};
        const double balance[] = {15250.5, -4200, 320, -75.25};
        for (int i = 0; i < names.size(); ++i) {
            // The sign of the balance picks the column and the amount is stored without it:
            // 15250.5 becomes a debit of 15250.5, and -4200 a credit of 4200.
            TransactionModel t;
            t.userId = user;
            // The party goes in first, because the transaction needs the id that this insert
            // yields.
            t.partyId = settle(db.insertParty({.userId = user,
                                               .name = names[i],
                                               .currencyId = currency[i],
                                               .phone = sample.phone,
                                               .createdAt = QStringLiteral("2025-01-0%1 10:00:00.000").arg(i + 1)}));
            (balance[i] >= 0 ? t.debit : t.credit) = std::abs(balance[i]);
            // Both fields must name the same day in their own formats: for i = 2 they are
            // 2025-02-03 and 03/02/2025. The fixed leading zero works because i + 1 stays below
            // 10.
            t.transDatetime = QStringLiteral("2025-02-0%1 09:00:00").arg(i + 1);
            t.dateStr = QStringLiteral("0%1/02/2025").arg(i + 1);
            settle(db.insertTransaction(t));
        }
    });
    UserModel u;
    u.id = user;
    u.name = sample.partyName;
    u.email = QStringLiteral("gallery@example.com");
    u.role = QStringLiteral("admin");
    signInSample(u);
}

QCoro::Task<bool> answerFalse() { co_return false; }
QCoro::Task<bool> answerTrue() { co_return true; }
QCoro::Task<void> nothing() { co_return; }
// Returns no value at all, which a caller can tell apart from settings that were read and found
// empty.
QCoro::Task<std::optional<QHash<QString, QString>>> noSettings() { co_return std::nullopt; }
QCoro::Task<QSet<int>> noReminders() { co_return {}; }

// Nothing of the dashboard's background work leaves the gallery.
DashboardServices inertServices()
{
    DashboardServices s;
    s.auth = &galleryScope().auth();
    s.ensureActiveAccount = [] { return answerTrue(); };
    // The account counts as active while the connection counts as missing, so the dashboard is
    // drawn for a valid user who is offline.
    s.isOnline = [] { return answerFalse(); };
    s.refreshRemoteLink = [] { return answerFalse(); };
    s.checkIntegrityAndSync = [](qint64) { return nothing(); };
    s.scheduleAutoBackup = [](qint64) {};
    s.updateGate = [](QWidget *) { return nothing(); };
    s.readSettings = [](QStringList) { return noSettings(); };
    s.pendingReminderIds = [] { return noReminders(); };
    return s;
}

// The dashboard as built: the states are entered one after another on one page.
DashboardScreen *dashboardIn(QWidget *window)
{
    auto *d = window->findChild<DashboardScreen *>(QStringLiteral("dashboardScreen"));
    // Undoes what an earlier state may have left behind. Without the cleared search, for example,
    // the text "zzzz" from the empty search would leave the list without rows, and the later state
    // that edits the first party would open nothing.
    if (d) {
        d->closeFab();
        d->setCurrentTab(0);
        d->homeTab()->searchField()->clear();
        d->setHomeFilter({});
    }
    return d;
}

const Registration dashboardPage{{
    .name = QStringLiteral("dashboard"),
    .build = [](const PageContext &context) -> QWidget * {
        // The ledger rows and the signed-in user have to be in place before the screen is built on
        // the shared scope.
        useSample(context.sample);
        return new DashboardScreen(galleryScope(), inertServices());
    },
    .states = {
        // Drawn after the window went from 1280 × 720 down to 420 × 800: the cards follow.
        {QStringLiteral("narrowed"), [](QWidget *window) {
             window->resize(1280, 720);
             // Lets the page be laid out at the wide size. Without handling events between the two
             // resizes, the wide layout might never happen and the state would not show the change
             // to narrow.
             QCoreApplication::sendPostedEvents();
             QCoreApplication::processEvents();
             window->resize(420, 800);
         }},
        {QStringLiteral("menu"), [](QWidget *window) {
             if (auto *d = dashboardIn(window))
                 d->toggleFab();
         }},
        {QStringLiteral("filter"), [](QWidget *window) {
             if (auto *d = dashboardIn(window)) {
                 // Works on a copy and hands it back before the dialog opens, so the dialog starts
                 // from the changed sort order and no archive choice.
                 PartyListFilter f = d->homeFilter();
                 f.archive.reset();
                 f.sort = PartySortOption::highestReceivable;
                 d->setHomeFilter(f);
                 d->showFilterDialog();
             }
         }},
        {QStringLiteral("currency-chip"), [](QWidget *window) {
             if (auto *d = dashboardIn(window)) {
                 PartyListFilter f = d->homeFilter();
                 // The currency of the third sample party only, so one of the four cards remains.
                 f.currencyId = 207;
                 d->setHomeFilter(f);
             }
         }},
        {QStringLiteral("empty-search"), [](QWidget *window) {
             if (auto *d = dashboardIn(window))
                 d->homeTab()->searchField()->setText(QStringLiteral("zzzz"));
         }},
        {QStringLiteral("party-add"), [](QWidget *window) {
             if (auto *d = dashboardIn(window))
                 d->showAddEditPartyDialog();
         }},
        {QStringLiteral("party-edit"), [](QWidget *window) {
             // The row count is checked before card(0) is read, as the list may be empty.
             if (auto *d = dashboardIn(window); d && d->homeTab()->model()->rowCount() > 0)
                 d->showAddEditPartyDialog(d->homeTab()->model()->card(0).party);
         }},
        {QStringLiteral("notice"), [](QWidget *window) {
             if (auto *d = dashboardIn(window))
                 showNoticePopup(d, appTrStatic("announcement") + QStringLiteral(": 25/12"));
         }},
        {QStringLiteral("picture"), [](QWidget *window) {
             if (auto *d = dashboardIn(window))
                 showImagePopup(d, QString(), QStringLiteral("+880 1711 000000"), QStringLiteral("call"), {});
         }},
        {QStringLiteral("currency-picker"), [](QWidget *window) {
             // The widget is a parameter and not a capture on purpose: parameters are copied into
             // the coroutine's frame, while captures live in the temporary lambda, which is gone
             // once this statement ends and the picker is still open. Detaching lets the gallery
             // go on and draw the open picker.
             if (auto *d = dashboardIn(window))
                 detach([](QWidget *from) -> QCoro::Task<void> {
                     co_await showAllCurrencyPicker(from, galleryScope().currencies());
                 }(d), QStringLiteral("Gallery"));
         }},
        {QStringLiteral("parties-tab"), [](QWidget *window) {
             if (auto *d = dashboardIn(window))
                 d->setCurrentTab(1);
         }},
        {QStringLiteral("ledger-tab"), [](QWidget *window) {
             if (auto *d = dashboardIn(window))
                 d->setCurrentTab(3);
         }},
    },
}};

// The dashboard while the ledger's first load is still on its way: holders of their
// own that never load (nobody is signed in, so the dashboard starts no load either).
const Registration dashboardLoadingPage{{
    .name = QStringLiteral("dashboard-loading"),
    .build = [](const PageContext &) -> QWidget * {
        // Created once and kept for the whole run, because the screens built here refer to it.
        // Database and sync are borrowed from the gallery's scope, so that one has to live as
        // long.
        static AppScope *scope =
            new AppScope(AppScopeOptions{.db = &galleryScope().db(), .sync = &galleryScope().sync()});
        // Waits until the currencies are loaded, so that the ledger alone is still outstanding
        // when the page is drawn.
        settle(scope->currencies().loadCurrencies({16, 207}));
        DashboardServices services = inertServices();
        // inertServices() points to the gallery's shared sign-in, where an earlier page may have
        // left a user. This scope's own one has nobody signed in, which keeps the load from
        // starting.
        services.auth = &scope->auth();
        return new DashboardScreen(*scope, services);
    },
}};

const Registration allCurrenciesPage{{
    .name = QStringLiteral("all-currencies"),
    .build = [](const PageContext &context) -> QWidget * {
        // Brings in three currencies, so the summary has more than one total to show.
        useSample(context.sample);
        return new AllCurrenciesSummaryScreen(galleryScope());
    },
}};

} // namespace

} // namespace vk::gallery
