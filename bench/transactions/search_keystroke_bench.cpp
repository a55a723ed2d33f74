// A search keystroke on the ledger list, each kind timed on its own: the first letter
// into an empty search, one letter more, one letter less and a word pasted at once. Our
// side is the list's model taking the new filter up to the view having laid out and
// painted the new rows; the yardstick is a plain loop over the same entries' party
// name, note and category name lower-cased once before the rounds (as the model
// prepares them once per load), testing each with a plain contains of the lower-cased
// query. Both sides start each keystroke from the same earlier keystrokes. Rounds
// alternate which side goes first on one pinned CPU; each result is the median of the
// per-round ratios.
#include "app/screens/transactions/transaction_list_model.h"
#include "app/screens/transactions/transaction_list_view.h"
#include "bench/support/bench_main.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace vk;

namespace {

struct Settings {
    int rounds = 15;
    int cpu = 1;
    int entries = 100000;
};

TransactionModel blankEntry(int i)
{
    TransactionModel t;
    t.id = i + 1;
    t.userId = 3;
    t.credit = (i % 2) ? 100 + i % 50 : 0;
    t.debit = (i % 2) ? 0 : 75;
    t.transDatetime = QStringLiteral("2024-%1-%2 10:00:00")
                          .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                          .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    t.dateStr = QStringLiteral("01/01/2024");
    return t;
}

// Eight Latin words in every combination, a text of its own in every entry.
QList<TransactionModel> makeSimpleEntries(int count)
{
    static const char *const words[] = {"Rahim", "Karim", "Sadia", "Traders", "Store", "Nur", "Hossain", "Bazar"};
    QList<TransactionModel> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        TransactionModel t = blankEntry(i);
        if (i % 7 != 0) {
            t.partyId = i % 1000;
            t.partyName = QString::fromLatin1(words[i % 8]) + QLatin1Char(' ') + QString::fromLatin1(words[(i / 8) % 8])
                          + QLatin1Char(' ') + QString::number(i % 1000);
            t.currencyId = (i % 2) ? 16 : 207;
        }
        if (i % 3 == 0)
            t.note = QStringLiteral("Invoice %1 paid in cash").arg(i);
        if (i % 5 == 0) {
            t.categoryId = i % 20;
            t.categoryName = QStringLiteral("Category %1").arg(i % 20);
        }
        out.append(t);
    }
    return out;
}

// A ledger as the database hands it over: 1,000 parties and 20 categories whose names
// every entry of theirs shares, names and notes in Latin, Bengali, Arabic and Devanagari
// letters, mixed within a text too, notes of every length on a third of the entries.
QList<TransactionModel> makeLedgerEntries(int count)
{
    static const char16_t *const given[] = {
        u"Rahim", u"Karim", u"Sadia", u"Nusrat", u"Farhan", u"Ayesha", u"Imran", u"Tania",
        u"রহিম", u"করিম", u"সাদিয়া", u"নুসরাত", u"ফারহান", u"আয়েশা", u"ইমরান", u"তানিয়া",
        u"محمد", u"أحمد", u"فاطمة", u"خالد", u"ليلى", u"يوسف", u"مريم", u"عمر",
        u"राहुल", u"प्रिया", u"अमित", u"सुनीता", u"विकास", u"अंजलि", u"रवि", u"पूजा"};
    static const char16_t *const trade[] = {
        u"Traders", u"Store", u"& Sons", u"Enterprise", u"ট্রেডার্স", u"স্টোর", u"এন্টারপ্রাইজ", u"বাজার",
        u"للتجارة", u"ستور", u"وأولاده", u"ماركت", u"किराना", u"स्टोर", u"ट्रेडर्स", u"एंड संस"};
    static const char16_t *const noteWords[] = {
        u"paid", u"cash", u"invoice", u"rice", u"due", u"advance", u"bKash", u"Rahim",
        u"নগদ", u"বাকি", u"চাল", u"পরিশোধ", u"অগ্রিম", u"রহিম", u"জমা", u"বিল",
        u"نقدا", u"دفعة", u"فاتورة", u"أرز", u"باقي", u"مقدم", u"تحويل", u"محمد",
        u"नकद", u"बाकी", u"चावल", u"भुगतान", u"अग्रिम", u"बिल", u"जमा", u"राहुल"};
    static const char16_t *const categories[] = {
        u"Sales", u"Purchase", u"Rent", u"Salary", u"Transport",
        u"বিক্রি", u"ক্রয়", u"ভাড়া", u"বেতন", u"পরিবহন",
        u"مبيعات", u"مشتريات", u"إيجار", u"رواتب", u"نقل",
        u"बिक्री", u"खरीद", u"किराया", u"वेतन", u"परिवहन"};
    const auto text = [](const char16_t *s) { return QString::fromUtf16(s); };
    QList<QString> parties;
    for (int p = 0; p < 1000; ++p) {
        // Most parties are named in one script, one in five mixes two.
        const int script = p % 4;
        const int other = (p % 5 == 0) ? (script + 1 + p / 5 % 3) % 4 : script;
        QString name = text(given[script * 8 + p / 4 % 8]) + QLatin1Char(' ') + text(trade[other * 4 + p / 32 % 4]);
        if (p >= 256)
            name += QLatin1Char(' ') + QString::number(p / 256 + 1);
        parties.append(name);
    }
    QList<QString> categoryNames;
    for (const char16_t *c : categories)
        categoryNames.append(text(c));
    QList<TransactionModel> out;
    out.reserve(count);
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < count; ++i) {
        TransactionModel t = blankEntry(i);
        if (i % 9 != 0) {
            t.partyId = next() % 1000;
            t.partyName = parties[*t.partyId];
            t.currencyId = 16;
        }
        if (i % 3 == 0) {
            QString note;
            const int words = 1 + int(next() % 12);
            const int script = int(next() % 4);
            for (int w = 0; w < words; ++w) {
                if (w)
                    note += QLatin1Char(' ');
                // A word in another script or a number now and then.
                const quint32 r = next();
                if (r % 6 == 0)
                    note += QString::number(r % 5000);
                else
                    note += text(noteWords[(r % 7 == 0 ? (script + 1) % 4 : script) * 8 + r / 7 % 8]);
            }
            t.note = note;
        }
        if (i % 4 == 0) {
            t.categoryId = next() % 20;
            t.categoryName = categoryNames[*t.categoryId];
        }
        out.append(t);
    }
    return out;
}

// The yardstick's haystacks: what the model prepares, in the plainest form.
struct LowerTexts {
    QString partyName, note, categoryName;
};

std::vector<LowerTexts> lowerTexts(const QList<TransactionModel> &entries)
{
    std::vector<LowerTexts> out;
    out.reserve(entries.size());
    for (const TransactionModel &e : entries)
        out.push_back({e.partyName.value_or(QString()).toLower(), (e.note ? e.note->toString() : QString()).toLower(),
                       e.categoryName.value_or(QString()).toLower()});
    return out;
}

// The plain loop: the rows whose texts hold the query, all of them when it is empty.
void plainSearch(const std::vector<LowerTexts> &texts, const QString &typed, std::vector<int> &visible)
{
    visible.clear();
    const QString q = typed.toLower();
    for (int i = 0; i < int(texts.size()); ++i) {
        const LowerTexts &t = texts[std::size_t(i)];
        if (q.isEmpty() || t.partyName.contains(q) || t.note.contains(q) || t.categoryName.contains(q))
            visible.push_back(i);
    }
}

// A keystroke: the search as it was typed up to it, then the search it leaves.
struct Keystroke {
    const char *kind;
    QStringList before;
    QString after;
};

QList<Keystroke> keystrokes(const QString &word)
{
    return {
        {"first letter", {}, word.left(1)},
        {"one letter more", {word.left(1)}, word.left(2)},
        {"one letter less", {word.left(1), word.left(2)}, word.left(1)},
        {"a pasted word", {}, word},
    };
}

struct Side {
    TransactionListModel &model;
    TransactionListView &view;

    void show(const QString &search)
    {
        TransactionFilter filter;
        filter.search = search;
        model.setFilter(filter, QDate(2024, 6, 1));
        view.repaint();
    }

    double time(const Keystroke &k, long &shown)
    {
        show(QString());
        for (const QString &q : k.before)
            show(q);
        QElapsedTimer timer;
        timer.start();
        show(k.after);
        const double ns = double(timer.nsecsElapsed());
        shown += model.rowCount();
        return ns;
    }
};

double timeLoop(const std::vector<LowerTexts> &texts, const Keystroke &k, std::vector<int> &visible, long &shown)
{
    for (const QString &q : k.before)
        plainSearch(texts, q, visible);
    QElapsedTimer timer;
    timer.start();
    plainSearch(texts, k.after, visible);
    const double ns = double(timer.nsecsElapsed());
    shown += long(visible.size());
    return ns;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each side takes each keystroke this many times a round (one keystroke is a few
// milliseconds: a single one is at the mercy of an interrupt).
constexpr int kRepeats = 5;

struct Result {
    std::vector<double> ratios, modelMs, loopMs;
    long shownModel = 0, shownLoop = 0;
};

// Every keystroke of the word over one set of entries; false when the sides disagree.
bool runSet(const char *name, const QList<TransactionModel> &entries, const QString &word, const Settings &s,
            bool &allMet)
{
    TransactionListModel model;
    model.setEntries(entries, {}, std::nullopt);
    const std::vector<LowerTexts> texts = lowerTexts(entries);
    TransactionListView view;
    view.setModel(&model);
    view.resize(420, 700);
    view.show();
    QApplication::processEvents();
    Side ours{model, view};
    std::vector<int> visible;
    visible.reserve(texts.size());

    const QList<Keystroke> keys = keystrokes(word);
    std::vector<Result> results(std::size_t(keys.size()));
    for (int round = 0; round < s.rounds; ++round) {
        for (int k = 0; k < keys.size(); ++k) {
            Result &r = results[std::size_t(k)];
            double m = 0, l = 0;
            const auto timeOurs = [&] {
                for (int i = 0; i < kRepeats; ++i)
                    m += ours.time(keys[k], r.shownModel);
            };
            const auto timeYardstick = [&] {
                for (int i = 0; i < kRepeats; ++i)
                    l += timeLoop(texts, keys[k], visible, r.shownLoop);
            };
            if ((round + k) % 2 == 0) {
                timeOurs();
                timeYardstick();
            } else {
                timeYardstick();
                timeOurs();
            }
            r.modelMs.push_back(m / kRepeats / 1e6);
            r.loopMs.push_back(l / kRepeats / 1e6);
            r.ratios.push_back(m / l);
        }
    }
    std::printf("%s, searching \"%s\":\n", name, word.toUtf8().constData());
    bool agree = true;
    for (int k = 0; k < keys.size(); ++k) {
        const Result &r = results[std::size_t(k)];
        if (r.shownModel != r.shownLoop) {
            std::fprintf(stderr, "the two sides disagree on %s: %ld vs %ld rows\n", keys[k].kind, r.shownModel,
                         r.shownLoop);
            agree = false;
        }
        const auto [lo, hi] = std::minmax_element(r.ratios.begin(), r.ratios.end());
        const double ratio = median(r.ratios);
        allMet = allMet && ratio <= 1.5;
        std::printf("  %-16s \"%s\" %ld rows: list %.2f ms, plain loop %.2f ms; ratio median %.2f (range %.2f - %.2f)\n",
                    keys[k].kind, keys[k].after.toUtf8().constData(), r.shownModel / s.rounds / kRepeats, median(r.modelMs),
                    median(r.loopMs), ratio, *lo, *hi);
    }
    return agree;
}

} // namespace

int main(int argc, char **argv)
{
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds"))
            s.rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--cpu"))
            s.cpu = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--entries"))
            s.entries = std::max(1, std::atoi(argv[i + 1]));
    }
    if (!vk::bench::pinToCpus({s.cpu}))
        std::fprintf(stderr, "could not pin to CPU %d\n", s.cpu);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("entries %d, rounds %d, cpu %d; ratios list / loop, target <= 1.5 each\n", s.entries, s.rounds, s.cpu);

    const QList<TransactionModel> simple = makeSimpleEntries(s.entries);
    {
        // Taking in a ledger, and one that differs from it by one saved entry (the rows
        // of unchanged entries are kept).
        TransactionListModel model;
        QElapsedTimer fill;
        fill.start();
        model.setEntries(simple, {}, std::nullopt);
        const double fillMs = double(fill.nsecsElapsed()) / 1e6;
        QList<TransactionModel> afterSave = simple;
        afterSave.prepend(makeSimpleEntries(1).constFirst());
        afterSave.first().id = s.entries + 1;
        QElapsedTimer refill;
        refill.start();
        model.setEntries(afterSave, {}, std::nullopt);
        const double refillMs = double(refill.nsecsElapsed()) / 1e6;
        std::printf("filling the list with a new ledger: %.1f ms; again after one saved entry: %.1f ms (once each)\n",
                    fillMs, refillMs);
    }
    bool met = true;
    bool agree = runSet("eight Latin words", simple, QStringLiteral("rahim"), s, met);
    const QList<TransactionModel> ledger = makeLedgerEntries(s.entries);
    agree = runSet("a ledger in four scripts", ledger, QStringLiteral("rahim"), s, met) && agree;
    agree = runSet("a ledger in four scripts", ledger, QString::fromUtf16(u"রহিম"), s, met) && agree;
    agree = runSet("a ledger in four scripts", ledger, QString::fromUtf16(u"राहुल"), s, met) && agree;
    if (!agree)
        return 2;
    std::printf("%s\n", met ? "met" : "missed");
    return met ? 0 : 1;
}
