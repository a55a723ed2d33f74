// The ledger list (plain, searched, with the filter dialog on a custom range) and the
// entry editor (new given entry for a party, an edited entry, its quick category
// dialog and calendar) over a small sample ledger in the language being drawn.
#include "app/database/db_helper.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/transactions/add_edit_transaction_screen.h"
#include "app/screens/transactions/transaction_filter_dialog.h"
#include "app/screens/transactions/transactions_screen.h"
#include "app/services/sync_hooks.h"
#include "app/services/sync_service.h"
#include "app/utils/sync_ids.h"
#include "platform/memory_preference_store.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/gallery_samples.h"
#include "tools/gallery/shell_gallery.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <map>
#include <memory>

namespace vk::gallery {

namespace {

// Draws the ledger list and the entry editor on sample rows in a temporary database. SampleLedger
// owns the database and providers, and a page's build step calls use(), which creates the
// language's user and rows if needed, makes that user current, reloads the ledger and returns
// pointers for the screen. One ledger provider serves all the pages, so it holds the user of the
// latest use(), and firstParty() and firstEntry() are meaningful only after that call. The hooks
// given to the provider do nothing, so its changes start no sync.
class NoSync : public SyncHooks {
public:
    void scheduleAutoBackup(qint64) override {}
    QCoro::Task<void> checkIntegrityAndSync(qint64) override { co_return; }
    QCoro::Task<void> immediateUpsert(RowMap, qint64, QString, qint64) override { co_return; }
    QCoro::Task<void> immediateDelete(qint64, QString, qint64) override { co_return; }
};

// The row table in userFor() picks from these lists by position, 0 or 1, so each language must
// supply at least two of each.
struct SampleTexts {
    QStringList parties;
    QStringList categories;
    QStringList notes;
};

// The first party is the sample's own name in each language; a code not listed here falls through
// to the English texts.
SampleTexts textsFor(const Sample &sample)
{
    if (sample.code == QLatin1String("bn"))
        return {{sample.partyName, QStringLiteral("করিম স্টোর")}, {QStringLiteral("ভাড়া"), QStringLiteral("পরিবহন")},
                {QStringLiteral("মাসের ভাড়া"), QStringLiteral("বাস ভাড়া")}};
    if (sample.code == QLatin1String("ar"))
        return {{sample.partyName, QStringLiteral("متجر كريم")}, {QStringLiteral("إيجار"), QStringLiteral("نقل")},
                {QStringLiteral("إيجار الشهر"), QStringLiteral("أجرة الحافلة")}};
    if (sample.code == QLatin1String("hi"))
        return {{sample.partyName, QStringLiteral("करीम स्टोर")}, {QStringLiteral("किराया"), QStringLiteral("परिवहन")},
                {QStringLiteral("महीने का किराया"), QStringLiteral("बस किराया")}};
    return {{sample.partyName, QStringLiteral("Karim Store")}, {QStringLiteral("Rent"), QStringLiteral("Transport")},
            {QStringLiteral("Monthly rent"), QStringLiteral("Bus fare")}};
}

// One sample ledger per language, each its own user in one temporary database.
class SampleLedger {
public:
    // Made by the first page that is built and never released, so the pointers handed to screens
    // stay valid.
    static SampleLedger &get()
    {
        static SampleLedger *ledger = new SampleLedger;
        return *ledger;
    }

    LedgerScreenDeps use(const Sample &sample)
    {
        const qint64 user = userFor(sample);
        UserModel u;
        u.id = user;
        u.email = QStringLiteral("gallery@example.com");
        auth->setCurrentUser(u);
        // Switches the shared provider to this user's rows. Without it, a page in a second
        // language would show the ledger loaded for the first.
        settle(ledger->loadLedgerData(user, *currencies));
        // Plain pointers: the screen owns none of these objects.
        return {ledger.get(), currencies.get(), auth.get(), nullptr};
    }

    // The first entry in the provider's own order, or nothing when the loaded ledger is empty.
    std::optional<TransactionModel> firstEntry() const
    {
        if (ledger->transactions().isEmpty())
            return std::nullopt;
        return ledger->transactions().first();
    }
    // A party whose name is 500 letters long (the sample name over and over), made once
    // per language; the ledger is read again by the next use().
    qint64 longNameParty(const Sample &sample)
    {
        // Looked up by language code, so that building the page again does not insert a second
        // long-named party.
        auto it = longNames.find(sample.code);
        if (it != longNames.end())
            return it->second;
        QString name;
        // Adds the name and a space until at least 500 characters are there, and the cut below
        // trims the rest. A 5-letter name grows by 6 each turn: 84 turns give 504, cut to 500. The
        // added space makes the loop end even for an empty name.
        while (name.size() < 500)
            name += sample.partyName + u' ';
        PartyModel p;
        // Creates the user and its sample rows when this runs before the first use() for the
        // language.
        p.userId = userFor(sample);
        p.name = name.left(500);
        p.currencyId = 16;
        const qint64 id = settle(db->insertParty(p));
        longNames[sample.code] = id;
        return id;
    }

    std::optional<qint64> firstParty() const
    {
        if (ledger->parties().isEmpty())
            return std::nullopt;
        return ledger->parties().first().id;
    }

private:
    // The order matters: the preferences are shared by the database, sync service and sign-in
    // provider, and the database must exist before the objects that take its pointer. Currencies
    // are loaded last, ready for use() to pass on when it loads a ledger.
    SampleLedger()
    {
        const QString path = dir.path();
        prefs = std::make_shared<MemoryPreferenceStore>();
        db = std::make_unique<DBHelper>(DBHelperOptions{.candidateDirs = [path] { return QStringList{path}; },
                                                        .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                                                        .preferences = prefs});
        currencies = std::make_unique<CurrencyProvider>(db.get(), nullptr);
        // hooks is a member, so it is already constructed when this body runs, and its address
        // stays valid as long as the ledger.
        ledger = std::make_unique<LedgerProvider>(db.get(), &hooks);
        sync = std::make_unique<SyncService>(SyncServiceOptions{.db = db.get(), .preferences = prefs});
        auth = std::make_unique<AuthProvider>(AuthProviderOptions{.db = db.get(), .sync = sync.get(),
                                                                  .preferences = prefs});
        settle(currencies->loadCurrencies());
    }

    // Fills in a language's rows on its first call and just returns the stored id afterwards, so
    // the rows are inserted once.
    qint64 userFor(const Sample &sample)
    {
        auto it = users.find(sample.code);
        if (it != users.end())
            return it->second;
        // Ids follow the order in which languages are first asked for: 11, then 12, and so on. The
        // size is read before the new entry is added.
        const qint64 user = 11 + qint64(users.size());
        users[sample.code] = user;
        const SampleTexts t = textsFor(sample);
        QList<qint64> parties;
        // Indexed by position modulo 2: the first party gets currency 16, the second 207, so the
        // ledger mixes two currencies.
        const qint64 currencyOf[] = {16, 207};
        for (int i = 0; i < t.parties.size(); ++i) {
            PartyModel p;
            p.userId = user;
            p.name = t.parties[i];
            p.currencyId = currencyOf[i % 2];
            parties.append(settle(db->insertParty(p)));
        }
        const QList<qint64> categories = insertSampleCategories(*db, user, t.categories);
        // Read once, so that the ages of all rows count from the same moment.
        const QDateTime now = QDateTime::currentDateTime();
        // The first three fields are positions in the party, category and note lists, with -1 for
        // none.
        struct Row {
            int party, category, noteIndex;
            double credit, debit;
            int daysAgo;
        };
        // Each row fills either credit or debit. The first is party 0, category 0, note 0, a
        // credit of 15000 today; the third has no party and is a debit of 120 two days ago with
        // category 1 and note 1.
        const Row rows[] = {{0, 0, 0, 15000, 0, 0}, {1, -1, -1, 0, 2350.5, 1}, {-1, 1, 1, 0, 120, 2},
                            {0, -1, -1, 800, 0, 5},   {1, 0, -1, 0, 99999.99, 9}};
        for (const Row &r : rows) {
            TransactionModel e;
            e.userId = user;
            // A position of -1 must not reach the list, so the field is left at its default
            // instead.
            if (r.party >= 0)
                e.partyId = parties[r.party];
            if (r.category >= 0)
                e.categoryId = categories[r.category];
            if (r.noteIndex >= 0)
                e.note = t.notes[r.noteIndex];
            e.credit = r.credit;
            e.debit = r.debit;
            // Both date strings come from this one value, so the sortable form and the day-first
            // form name the same day.
            const QDateTime at = now.addDays(-r.daysAgo);
            e.transDatetime = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            e.dateStr = at.toString(QStringLiteral("dd/MM/yyyy"));
            settle(db->insertTransaction(e));
        }
        return user;
    }

    // Members are declared after the ones they point to, so the database comes before the
    // providers and hooks before the ledger.
    QTemporaryDir dir;
    std::shared_ptr<MemoryPreferenceStore> prefs;
    std::unique_ptr<DBHelper> db;
    NoSync hooks;
    std::unique_ptr<CurrencyProvider> currencies;
    std::unique_ptr<LedgerProvider> ledger;
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<AuthProvider> auth;
    // From language code to user id; an entry here also means that the user's sample rows were
    // requested.
    std::map<QString, qint64> users;
    // From language code to the id of its 500-letter party.
    std::map<QString, qint64> longNames;
};

// Finds a child by type and object name together; a widget of that name but another class gives
// null, so callers test the result.
template <class W>
W *in(QWidget *window, const char *name)
{
    return window->findChild<W *>(QString::fromLatin1(name));
}

const Registration ledgerPage{{
    .name = QStringLiteral("transactions"),
    .build = [](const PageContext &context) -> QWidget * {
        // The back handler is empty, as no page lies behind this one in the gallery.
        return new TransactionsScreen(SampleLedger::get().use(context.sample), {.onBack = [] {}});
    },
    .states = {
        {QStringLiteral("search"),
         [](QWidget *window) {
             // The Arabic texts above contain no Latin letter, so a right-to-left field is
             // searched for an alef, which إيجار contains.
             if (auto *field = in<QLineEdit>(window, "ledgerSearchField"))
                 field->setText(field->isRightToLeft() ? QStringLiteral("ا") : QStringLiteral("a"));
         }},
        {QStringLiteral("filter"),
         [](QWidget *window) {
             auto *screen = in<TransactionsScreen>(window, "transactionsScreen");
             if (!screen)
                 return;
             // Starts from the screen's current filter and changes just the type and the range. It
             // is set on the screen before the dialog opens, so the dialog has these choices to
             // show.
             TransactionFilter f = screen->filter();
             f.type = TypeFilter::debit;
             f.chooseCustom(QDate::currentDate());
             screen->setFilter(f);
             screen->showFilterDialog();
         }},
        {QStringLiteral("empty"),
         [](QWidget *window) {
             // None of the sample texts above contains this, so the search leaves no entry to
             // list.
             if (auto *field = in<QLineEdit>(window, "ledgerSearchField"))
                 field->setText(QStringLiteral("zzzz"));
         }},
    },
}};

const Registration newEntryPage{{
    .name = QStringLiteral("transaction-editor"),
    .build = [](const PageContext &context) -> QWidget * {
        // use() has to come before firstParty(), which reads whatever ledger is loaded at that
        // moment.
        const LedgerScreenDeps deps = SampleLedger::get().use(context.sample);
        return new AddEditTransactionScreen(deps, {.isCredit = false, .partyId = SampleLedger::get().firstParty()});
    },
    .states = {
        {QStringLiteral("category"),
         [](QWidget *window) {
             if (auto *b = in<QToolButton>(window, "addCategoryButton"))
                 b->click();
         }},
        {QStringLiteral("date"),
         [](QWidget *window) {
             if (auto *b = in<QPushButton>(window, "dateRow"))
                 b->click();
         }},
        {QStringLiteral("invalid"),
         [](QWidget *window) {
             // Text that is no number, followed by a press on save, makes the editor judge the
             // amount itself.
             if (auto *field = in<QLineEdit>(window, "amountField"))
                 field->setText(QStringLiteral("abc"));
             if (auto *b = in<QPushButton>(window, "saveButton"))
                 b->click();
         }},
    },
}};

// A 500-letter party name chosen in the editor: the drop-down cuts it, the page keeps
// to the window's width.
const Registration longNameEntryPage{{
    .name = QStringLiteral("transaction-editor-long-name"),
    .build = [](const PageContext &context) -> QWidget * {
        // The party is inserted before use() loads the ledger. The other way round, a first build
        // would hand the editor an id that the loaded ledger does not contain.
        const qint64 party = SampleLedger::get().longNameParty(context.sample);
        const LedgerScreenDeps deps = SampleLedger::get().use(context.sample);
        return new AddEditTransactionScreen(deps, {.isCredit = true, .partyId = party});
    },
}};

const Registration editEntryPage{{
    .name = QStringLiteral("transaction-editor-edit"),
    .build = [](const PageContext &context) -> QWidget * {
        const LedgerScreenDeps deps = SampleLedger::get().use(context.sample);
        // Read after use(), so the entry belongs to the language being drawn. An empty ledger
        // would pass no transaction at all.
        return new AddEditTransactionScreen(deps, {.transaction = SampleLedger::get().firstEntry()});
    },
    .states = {
        {QStringLiteral("delete"),
         [](QWidget *window) {
             if (auto *b = in<QToolButton>(window, "deleteEntryButton"))
                 b->click();
         }},
    },
}};

} // namespace

} // namespace vk::gallery
