// The party page over a small sample ledger in the language being drawn: a party with
// entries (and its edit dialog and delete question), and a party without any.
#include "app/database/db_helper.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/parties/party_detail_screen.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/gallery_samples.h"
#include "tools/gallery/shell_gallery.h"

#include <map>

namespace vk::gallery {

namespace {

// SampleEntry refers to cats and notes by index, so each language must keep the same order and
// supply at least two categories and three notes.
struct Words {
    QString quiet;    // the party without entries
    QStringList cats; // two categories
    QStringList notes;
};

// A code without a branch of its own, "en" included, gets the English words.
Words wordsFor(const QString &code)
{
    if (code == QLatin1String("bn"))
        return {QStringLiteral("নতুন গ্রাহক"), {QStringLiteral("বিক্রি"), QStringLiteral("পরিবহন")},
                {QStringLiteral("চালের বস্তা ২টি"), QStringLiteral("আংশিক পরিশোধ"), QStringLiteral("বাস ভাড়া")}};
    if (code == QLatin1String("ar"))
        return {QStringLiteral("عميل جديد"), {QStringLiteral("مبيعات"), QStringLiteral("نقل")},
                {QStringLiteral("كيسان من الأرز"), QStringLiteral("دفعة جزئية"), QStringLiteral("أجرة الحافلة")}};
    if (code == QLatin1String("hi"))
        return {QStringLiteral("नया ग्राहक"), {QStringLiteral("बिक्री"), QStringLiteral("परिवहन")},
                {QStringLiteral("चावल की 2 बोरियाँ"), QStringLiteral("आंशिक भुगतान"), QStringLiteral("बस किराया")}};
    return {QStringLiteral("New Customer"), {QStringLiteral("Sales"), QStringLiteral("Transport")},
            {QStringLiteral("Two bags of rice"), QStringLiteral("Part payment"), QStringLiteral("Bus fare")}};
}

struct SampleParties {
    PartyModel busy;
    PartyModel quiet;
};

// One user per language with a party of eight entries and one of none.
SampleParties useSample(const Sample &sample)
{
    // Shared by both pages of this file and kept for the whole run, so the rows are written once
    // per language however many sizes and states are drawn. Ids count up from 61: the first
    // language drawn gets 61, the second 62.
    static std::map<QString, qint64> users;
    DBHelper &db = galleryScope().db();
    const qint64 user = sampleUser(users, sample.code, 61, [&](qint64 user) {
        const Words w = wordsFor(sample.code);
        const qint64 busyId =
            settle(db.insertParty({.userId = user, .name = sample.partyName, .currencyId = 16, .phone = sample.phone}));
        // The two parties use different currencies, 16 and 207, and signInSample loads exactly
        // these two. A party in another currency would need its id added there.
        settle(db.insertParty({.userId = user, .name = w.quiet, .currencyId = 207}));
        const QList<qint64> cats = insertSampleCategories(db, user, w.cats);
        // Each row is credit, debit, category index, note index. In English the first is a debit
        // of 15250.5 under "Sales" with the note "Two bags of rice", and {2500, 0, -1, -1} is a
        // credit with neither. Dates run backwards: entry 0 falls on 20 March 2025 and entry 7 on
        // 13 March.
        insertSampleEntries(db, user, busyId,
                            {{0, 15250.5, 0, 0}, {5000, 0, -1, 1}, {0, 120, 1, 2}, {2500, 0, -1, -1},
                             {0, 850, 0, -1}, {1200.75, 0, -1, 1}, {0, 99999.99, 0, 0}, {300, 0, 1, 2}},
                            cats, w.notes, [](int i) { return QDate(2025, 3, 20 - i); });
    });
    // Done on every call, not just the first, because the gallery scope is shared and another page
    // may have signed in its own user since. It must come before parties() is read, which then
    // holds this user's ledger.
    UserModel u;
    u.id = user;
    u.name = sample.partyName;
    u.email = QStringLiteral("gallery@example.com");
    signInSample(u);
    SampleParties out;
    // Sorts by name alone: "Rahim Traders" goes to busy and whatever else is found goes to quiet.
    // This works while the user has just two parties with different names; a third would overwrite
    // quiet.
    for (const PartyModel &p : galleryScope().ledger().parties())
        (p.name == sample.partyName ? out.busy : out.quiet) = p;
    return out;
}

// Null when the window holds no such screen; the states then leave the page as built.
PartyDetailScreen *pageIn(QWidget *window)
{
    return window->findChild<PartyDetailScreen *>(QStringLiteral("partyDetailScreen"));
}

const Registration detailPage{{
    .name = QStringLiteral("party-detail"),
    .build = [](const PageContext &context) -> QWidget * {
        return new PartyDetailScreen(LedgerScreenDeps::fromScope(galleryScope()), useSample(context.sample).busy);
    },
    .states = {
        {QStringLiteral("edit"), [](QWidget *window) {
             if (auto *page = pageIn(window))
                 page->runMenuAction(QStringLiteral("edit"));
         }},
        {QStringLiteral("delete"), [](QWidget *window) {
             if (auto *page = pageIn(window))
                 page->runMenuAction(QStringLiteral("delete"));
         }},
    },
}};

// Goes through the same useSample as the page above, so it opens the second party of the same user
// and adds no rows.
const Registration emptyPage{{
    .name = QStringLiteral("party-detail-empty"),
    .build = [](const PageContext &context) -> QWidget * {
        return new PartyDetailScreen(LedgerScreenDeps::fromScope(galleryScope()), useSample(context.sample).quiet);
    },
}};

} // namespace

} // namespace vk::gallery
