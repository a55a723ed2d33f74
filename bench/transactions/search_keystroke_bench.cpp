// A search keystroke on the ledger list: the filter of the list's model over 100,000
// entries up to the view having laid out and painted the new rows, against a plain loop
// over the same entries' party name, note and category name lower-cased once before
// the rounds (as the model prepares them once per load), testing each with a plain
// contains of the lower-cased query. Rounds alternate which side goes first on one
// pinned CPU; the result is the median of the per-round ratios.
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

QList<TransactionModel> makeEntries(int count)
{
    static const char *const words[] = {"Rahim", "Karim", "Sadia", "Traders", "Store", "Nur", "Hossain", "Bazar"};
    QList<TransactionModel> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        TransactionModel t;
        t.id = i + 1;
        t.userId = 3;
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
        t.credit = (i % 2) ? 100 + i % 50 : 0;
        t.debit = (i % 2) ? 0 : 75;
        t.transDatetime = QStringLiteral("2024-%1-%2 10:00:00")
                              .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                              .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        t.dateStr = QStringLiteral("01/01/2024");
        out.append(t);
    }
    return out;
}

// What the user types and takes back.
const QStringList kKeystrokes{"r", "ra", "rah", "rahi", "rahim", "rahi", "rah", "ra", "r", ""};

double timeModel(TransactionListModel &model, TransactionListView &view, long &shown)
{
    QElapsedTimer timer;
    timer.start();
    TransactionFilter filter;
    for (const QString &q : kKeystrokes) {
        filter.search = q;
        model.setFilter(filter, QDate(2024, 6, 1));
        view.repaint();
        shown += model.rowCount();
    }
    return double(timer.nsecsElapsed());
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
        out.push_back({e.partyName.value_or(QString()).toLower(), e.note.value_or(QString()).toLower(),
                       e.categoryName.value_or(QString()).toLower()});
    return out;
}

double timeLoop(const std::vector<LowerTexts> &texts, long &shown)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<int> visible;
    visible.reserve(texts.size());
    for (const QString &typed : kKeystrokes) {
        visible.clear();
        const QString q = typed.toLower();
        for (int i = 0; i < int(texts.size()); ++i) {
            const LowerTexts &t = texts[std::size_t(i)];
            if (q.isEmpty() || t.partyName.contains(q) || t.note.contains(q) || t.categoryName.contains(q))
                visible.push_back(i);
        }
        shown += long(visible.size());
    }
    return double(timer.nsecsElapsed());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

    const QList<TransactionModel> entries = makeEntries(s.entries);
    TransactionListModel model;
    QElapsedTimer fill;
    fill.start();
    model.setEntries(entries, {}, std::nullopt);
    const double fillMs = double(fill.nsecsElapsed()) / 1e6;
    const std::vector<LowerTexts> texts = lowerTexts(entries);
    // A reload after one saved entry: the new list shares every other entry with the
    // old one, as the ledger holder hands it over.
    QList<TransactionModel> afterSave = entries;
    afterSave.prepend(makeEntries(1).constFirst());
    afterSave.first().id = s.entries + 1;
    QElapsedTimer refill;
    refill.start();
    model.setEntries(afterSave, {}, std::nullopt);
    const double refillMs = double(refill.nsecsElapsed()) / 1e6;
    model.setEntries(entries, {}, std::nullopt);
    TransactionListView view;
    view.setModel(&model);
    view.resize(420, 700);
    view.show();
    QApplication::processEvents();

    std::vector<double> ratios, modelMs, loopMs;
    long shownModel = 0, shownLoop = 0;
    for (int round = 0; round < s.rounds; ++round) {
        double m = 0, l = 0;
        if (round % 2 == 0) {
            m = timeModel(model, view, shownModel);
            l = timeLoop(texts, shownLoop);
        } else {
            l = timeLoop(texts, shownLoop);
            m = timeModel(model, view, shownModel);
        }
        const double keys = double(kKeystrokes.size());
        modelMs.push_back(m / keys / 1e6);
        loopMs.push_back(l / keys / 1e6);
        ratios.push_back(m / l);
    }
    if (shownModel != shownLoop) {
        std::fprintf(stderr, "the two sides disagree: %ld vs %ld rows\n", shownModel, shownLoop);
        return 2;
    }
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("entries %d, rounds %d, cpu %d\n", s.entries, s.rounds, s.cpu);
    std::printf("filling the list with a new ledger: %.1f ms; again after one saved entry: %.1f ms (once each)\n",
                fillMs, refillMs);
    std::printf("per keystroke: list %.2f ms, plain loop %.2f ms (medians)\n", median(modelMs), median(loopMs));
    std::printf("ratio list / loop: median %.2f (range %.2f - %.2f), target <= 1.5\n", median(ratios), *lo, *hi);
    return median(ratios) <= 1.5 ? 0 : 1;
}
