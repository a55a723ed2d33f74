// Single inserts through DBHelper at two ledger sizes: N entries written one by one
// into a fresh ledger, then 2N, in interleaved rounds on one pinned CPU. One insert
// should cost the same at any size, so 2N should take about twice N. See README.md.
#include "app/database/db_helper.h"
#include "app/utils/sync_ids.h"
#include "bench/support/bench_main.h"
#include "platform/memory_preference_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vk;

namespace {

// Measures how the cost of one insert changes as the ledger grows. The command line fills these
// settings, the process pins itself, and run() goes through the event loop. In each round run()
// awaits insertRows() once per size; each call builds its own temporary ledger, so no rows pass
// from one measurement to the next. The two timings of a round become one ratio, and the median of
// those ratios decides the exit code.
struct Settings {
    int rounds = 5;
    int cpu = 1;
    int rows = 10000;
    bool withoutUserIndex = false;
    QString dir;
};

constexpr qint64 kUser = 1;

// Takes the vector by value, so sorting leaves the caller's figures in round order. An even count
// averages the middle two: 1.9, 2.0, 2.1, 2.2 gives 2.05; an empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Drops the index that finds a user's largest id, to show what it is worth.
void dropUserIndex(const QString &path)
{
    // A second connection beside the helper's, which already has the file open when insertRows()
    // gets here.
    sqlite3 *raw = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &raw);
    sqlite3_exec(raw, "DROP INDEX IF EXISTS idx_transactions_user_id", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
}

// Milliseconds for `count` single inserts into a fresh ledger, and for the last tenth.
struct Timing {
    double totalMs = 0;
    double lastTenthMs = 0;
};

QCoro::Task<Timing> insertRows(const Settings &s, int count)
{
    // Declared before the helper, so it is destroyed after it: the ledger is closed before its
    // folder is removed.
    QTemporaryDir tmp(s.dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/vk-insert-XXXXXX")
                                      : s.dir + QStringLiteral("/vk-insert-XXXXXX"));
    auto prefs = std::make_shared<MemoryPreferenceStore>();
    DBHelper db(DBHelperOptions{.candidateDirs = [dir = tmp.path()] { return QStringList{dir}; },
                                .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                                .preferences = prefs});
    // Opening the file and adding the party come before the timer starts, so neither counts as
    // insert time.
    const QString file = co_await db.database();
    if (s.withoutUserIndex)
        dropUserIndex(file);
    // Named, not a braced temporary inside the co_await (g++ 12 destroys those twice).
    PartyModel owner{.userId = kUser, .name = QStringLiteral("Party")};
    const qint64 party = co_await db.insertParty(std::move(owner));
    QElapsedTimer t;
    t.start();
    Timing out;
    double tenthStart = 0;
    for (int i = 0; i < count; ++i) {
        // The mark is taken just before the last tenth begins: at i = 9000 for 10,000 inserts, at
        // i = 18000 for 20,000.
        if (i == count - count / 10)
            tenthStart = static_cast<double>(t.nsecsElapsed()) / 1e6;
        TransactionModel entry{.userId = kUser,
                               .partyId = party,
                               .dateStr = QStringLiteral("05/03/2026"),
                               .transDatetime = QStringLiteral("2026-03-05 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')),
                               .credit = 100.0 + i % 997,
                               .note = QStringLiteral("Invoice %1").arg(i),
                               .createdAt = nowLocalStamp(),
                               .syncStatus = QStringLiteral("pending_insert")};
        // Each insert is awaited before the next entry is built, so they run strictly one after
        // another and are never batched here.
        co_await db.insertTransaction(std::move(entry));
    }
    out.totalMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    out.lastTenthMs = out.totalMs - tenthStart;
    co_return out;
}

// Takes the settings by value: the coroutine keeps its own copy across suspensions, and
// insertRows() may hold a reference to it while awaited.
QCoro::Task<int> run(Settings s)
{
    std::vector<double> ratios, tenthRatios, small, large;
    for (int r = 0; r < s.rounds; ++r) {
        Timing a, b;
        // Alternating which size goes first keeps a slow drift of the machine from favouring the
        // same side in each round.
        if (r % 2 == 0) {
            a = co_await insertRows(s, s.rows);
            b = co_await insertRows(s, 2 * s.rows);
        } else {
            b = co_await insertRows(s, 2 * s.rows);
            a = co_await insertRows(s, s.rows);
        }
        small.push_back(a.totalMs);
        large.push_back(b.totalMs);
        ratios.push_back(b.totalMs / a.totalMs);
        // Each last tenth is divided by its own number of inserts: for 10,000 rows that is 2,000
        // in the larger ledger and 1,000 in the smaller. So 600 ms against 250 ms is 0.30 against
        // 0.25 ms each, printed as 1.20x.
        tenthRatios.push_back((b.lastTenthMs / (s.rows / 5.0)) / (a.lastTenthMs / (s.rows / 10.0)));
        std::printf("round %d  %d inserts %8.1f ms (%.3f ms each)  %d inserts %8.1f ms (%.3f ms each)  "
                    "ratio %.2f  last-tenth cost per insert %.2fx\n",
                    r + 1, s.rows, a.totalMs, a.totalMs / s.rows, 2 * s.rows, b.totalMs,
                    b.totalMs / (2 * s.rows), ratios.back(), tenthRatios.back());
    }
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("median %d inserts %.1f ms, %d inserts %.1f ms; median ratio %.2f (range %.2f-%.2f, target <= 2.10)%s\n",
                s.rows, median(small), 2 * s.rows, median(large), median(ratios), *lo, *hi,
                s.withoutUserIndex ? " (index on transactions(user_id) dropped)" : "");
    // The target allows 5% above exact doubling. Exit code 1 means it was missed; a wrong option
    // gives 2.
    co_return median(ratios) <= 2.1 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Settings s;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // Moves the loop's own index on, so a value is not read again as an option; after the last
        // argument it gives an empty string.
        const auto next = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--rounds"))
            s.rounds = next().toInt();
        else if (a == QLatin1String("--cpu"))
            s.cpu = next().toInt();
        else if (a == QLatin1String("--rows"))
            s.rows = next().toInt();
        else if (a == QLatin1String("--dir"))
            s.dir = next();
        else if (a == QLatin1String("--without-user-index"))
            s.withoutUserIndex = true;
        else {
            std::fprintf(stderr, "usage: insert_growth_bench [--rounds N] [--cpu N] [--rows N] [--dir PATH] "
                                 "[--without-user-index]\n");
            return 2;
        }
    }
    // Pin before the helper's worker thread exists, so it inherits the CPU.
    if (!vk::bench::pinToCpus({s.cpu}))
        std::fprintf(stderr, "could not pin to CPU %d\n", s.cpu);

    return vk::bench::runInEventLoop(app, [s] { return run(s); });
}
