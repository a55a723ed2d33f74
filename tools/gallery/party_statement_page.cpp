// The party statement over a sample ledger in the language being drawn: the report
// with a phone, an address and mixed entries, the filter dialog on a custom range,
// a statement of a party without entries, and one of a party with a Latin name,
// address and notes (in Arabic they keep their own order).
#include "app/database/db_helper.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/statements/party_statement_screen.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/gallery_samples.h"
#include "tools/gallery/shell_gallery.h"

#include <map>

namespace vk::gallery {

namespace {

// The entries pick categories and notes by position, so every language keeps the same order, with
// two categories and three notes.
struct StatementWords {
    QString userName, address, quiet;
    QStringList categories, notes;
};

// Codes other than bn, ar and hi get the English set.
StatementWords wordsFor(const QString &code)
{
    if (code == QLatin1String("bn"))
        return {QStringLiteral("করিম উদ্দিন"), QStringLiteral("১২ লেক রোড, ঢাকা"), QStringLiteral("নতুন গ্রাহক"),
                {QStringLiteral("মুদি"), QStringLiteral("পরিবহন")},
                {QStringLiteral("চাল ও ডাল"), QStringLiteral("কাউন্টারে নগদ পরিশোধ"), QStringLiteral("বাস ভাড়া")}};
    if (code == QLatin1String("ar"))
        return {QStringLiteral("كريم الدين"), QStringLiteral("شارع البحيرة 12، دبي"), QStringLiteral("عميل جديد"),
                {QStringLiteral("بقالة"), QStringLiteral("نقل")},
                {QStringLiteral("أرز وعدس"), QStringLiteral("دفع نقدي عند الصندوق"), QStringLiteral("أجرة الحافلة")}};
    if (code == QLatin1String("hi"))
        return {QStringLiteral("करीम उद्दीन"), QStringLiteral("12 झील मार्ग, दिल्ली"), QStringLiteral("नया ग्राहक"),
                {QStringLiteral("किराना"), QStringLiteral("परिवहन")},
                {QStringLiteral("चावल और दाल"), QStringLiteral("काउंटर पर नकद भुगतान"), QStringLiteral("बस किराया")}};
    return {QStringLiteral("Karim Uddin"), QStringLiteral("12 Lake Road, Dhaka"), QStringLiteral("New Customer"),
            {QStringLiteral("Groceries"), QStringLiteral("Transport")},
            {QStringLiteral("Rice and lentils"), QStringLiteral("Cash paid at the counter"), QStringLiteral("Bus fare")}};
}

struct StatementSample {
    PartyModel busy, quiet, latin;
};

// Used both to insert the party and to find it again in the loaded ledger, so the two cannot drift
// apart. It is the same in every language, which puts Latin text into the Arabic page too.
const QString kLatinParty = QStringLiteral("North Store 2");

// One user per language: a party of ten entries and one without any.
StatementSample useSample(const Sample &sample)
{
    // Kept for the whole run and shared by the three pages here. Ids start at 81, clear of the
    // party page's users, which count up from 61 in the same database.
    static std::map<QString, qint64> users;
    DBHelper &db = galleryScope().db();
    // Looked up outside the fill function because the user's name is needed on every call, while
    // the rows are written on the first one only.
    const StatementWords w = wordsFor(sample.code);
    const qint64 user = sampleUser(users, sample.code, 81, [&](qint64 user) {
        const qint64 busyId = settle(db.insertParty(
            {.userId = user, .name = sample.partyName, .currencyId = 16, .phone = sample.phone, .address = w.address}));
        // No entries are inserted for this party, so its id is not kept.
        settle(db.insertParty({.userId = user, .name = w.quiet, .currencyId = 16}));
        const QList<qint64> categories = insertSampleCategories(db, user, w.categories);
        // Entry i falls on 2 + 2 * i March 2025, so the ten run from 2 to 20 March, oldest first.
        // Debits come to 17260.49 and credits to 16000.75, which leaves 1259.74 more debit than
        // credit.
        insertSampleEntries(db, user, busyId,
                            {{0, 15250.5, 0, 0}, {5000, 0, -1, 1}, {0, 120, 1, 2}, {2500, 0, -1, -1}, {0, 850, 0, -1},
                             {1200.75, 0, -1, 1}, {0, 999.99, 0, 0}, {300, 0, 1, 2}, {0, 40, -1, -1}, {7000, 0, -1, 1}},
                            categories, w.notes, [](int i) { return QDate(2025, 3, 2 + 2 * i); });
        const qint64 latinId = settle(db.insertParty({.userId = user, .name = kLatinParty, .currencyId = 16,
                                                      .phone = sample.phone,
                                                      .address = QStringLiteral("12 Lake Road, Dhaka")}));
        // This party has its own list of two Latin notes, so only note indexes 0, 1 and -1 are
        // valid here; the categories stay in the drawn language. The three entries fall on 1, 2
        // and 3 April 2025, with debits of 13787.5 against a credit of 2500.
        insertSampleEntries(db, user, latinId, {{0, 13712.5, 0, 0}, {2500, 0, -1, 1}, {0, 75, 1, -1}}, categories,
                            {QStringLiteral("2 bags of rice"), QStringLiteral("Paid at 10:30, see invoice 12")},
                            [](int i) { return QDate(2025, 4, 1 + i); });
    });
    // Repeated on each call, since the pages share one scope and the last one built may have left
    // another user signed in. The ledger has to be loaded before the loop below reads its parties.
    UserModel u;
    u.id = user;
    u.name = w.userName;
    u.mobile = QStringLiteral("+880 1811 111111");
    u.email = QStringLiteral("karim@example.com");
    signInSample(u);
    StatementSample out;
    // Tests the sample name first, then the Latin one; the remaining party is the quiet one. In
    // English "Rahim Traders" goes to busy, "North Store 2" to latin and "New Customer" to quiet.
    // A fourth party would also land in quiet and replace it.
    for (const PartyModel &p : galleryScope().ledger().parties())
        (p.name == sample.partyName ? out.busy : p.name == kLatinParty ? out.latin : out.quiet) = p;
    return out;
}

// Null when the window holds no statement screen, so callers check before use.
PartyStatementScreen *statementIn(QWidget *window)
{
    return window->findChild<PartyStatementScreen *>(QStringLiteral("partyStatementScreen"));
}

const Registration statementPage{{
    .name = QStringLiteral("party-statement"),
    .build = [](const PageContext &context) -> QWidget * {
        return makePartyStatementScreen(galleryScope(), useSample(context.sample).busy);
    },
    .states = {
        {QStringLiteral("filter"), [](QWidget *window) {
             auto *screen = statementIn(window);
             if (!screen)
                 return;
             // Starts from the screen's current filters so that the fields not set here keep their
             // values.
             StatementFilters f = screen->filters();
             f.type = StatementTypeFilter::given;
             f.date = StatementDateFilter::custom;
             f.customFrom = QDate(2025, 3, 1).startOfDay();
             // This is the first moment of 31 March. The busy party's last entry is on 20 March,
             // so the whole of its ledger lies well inside the range and the dates alone leave
             // nothing out.
             f.customTo = QDate(2025, 3, 31).startOfDay();
             // Applied before the dialog opens, so the screen already holds the custom range by
             // then.
             screen->setFilters(f);
             screen->showFilterDialog();
         }},
    },
}};

// Same user and ledger as the busy page; only the party picked from the sample differs.
const Registration emptyStatementPage{{
    .name = QStringLiteral("party-statement-empty"),
    .build = [](const PageContext &context) -> QWidget * {
        return makePartyStatementScreen(galleryScope(), useSample(context.sample).quiet);
    },
}};

// Built for every language like the others, so the Latin name, address and notes appear under each
// interface direction.
const Registration latinStatementPage{{
    .name = QStringLiteral("party-statement-latin"),
    .build = [](const PageContext &context) -> QWidget * {
        return makePartyStatementScreen(galleryScope(), useSample(context.sample).latin);
    },
}};

} // namespace

} // namespace vk::gallery
