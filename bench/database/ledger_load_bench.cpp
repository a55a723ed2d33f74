// The ledger holder's first load, each in a fresh process, side by side with the sqlite3
// command-line tool running the same three queries on the same file, in interleaved
// rounds on one pinned CPU; the same at twice the entries; and, inside each process,
// the phases named as what they are. See README.md.
#include "app/database/db_helper.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/services/sync_hooks.h"
#include "bench/database/sample_ledger.h"
#include "bench/support/bench_main.h"
#include "app/utils/sync_ids.h"
#include "platform/preference_store.h"
#include "platform/memory_preference_store.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vk;

namespace {

// Compares the ledger holder's first load with the sqlite3 tool and with a ledger twice the size.
// The same executable plays two parts: without --child it prepares the two ledgers and runs the
// rounds; with --child it loads one ledger, times the phases and prints a single line. timeChild()
// starts that second form and reads the line back, while timeCli() times the command-line tool.
// run() pairs the figures of each round, and the medians of the two ratios decide the exit code.
struct Settings {
    int rounds = 15;
    int cpu = 1;
    int transactions = 100000;
    int parties = 1000;
    int categories = 20;
    bool withoutIndex = false;
    QString dir;
};

// In memory only: it must not touch the user's preference file.
using MemoryPreferences = vk::MemoryPreferenceStore;

constexpr qint64 kUser = 1;

// The user id is written out as 1 in all three queries, so it has to stay equal to kUser;
// otherwise the tool and the holder would read different rows. prepare() writes this text to the
// file that timeCli() feeds to sqlite3.
QString queriesText()
{
    return QStringLiteral(
        "SELECT * FROM categories WHERE user_id = 1 AND sync_status != 'pending_delete' ORDER BY name ASC;\n"
        "SELECT * FROM parties WHERE user_id = 1 AND sync_status != 'pending_delete' ORDER BY name ASC;\n"
        "      SELECT t.*, p.name AS party_name, p.currency_id AS party_currency_id, \n"
        "             c.currency_code, c.currency_symbol, cat.name AS category_name\n"
        "      FROM transactions t\n"
        "      LEFT JOIN parties p ON p.id = CAST(t.party_id AS INTEGER)\n"
        "      LEFT JOIN currencies c ON c.id = CAST(p.currency_id AS INTEGER)\n"
        "      LEFT JOIN categories cat ON cat.id = CAST(t.category_id AS INTEGER)\n"
        "      WHERE t.user_id = 1 AND t.sync_status != 'pending_delete'\n"
        "     ORDER BY t.trans_datetime DESC, t.id DESC;\n");
}

QCoro::Task<void> buildLedger(DBHelper &db, const Settings &s)
{
    co_await bench::writeSampleLedger(db, {.user = kUser, .transactions = s.transactions, .parties = s.parties,
                                           .categories = s.categories});
}

// The helper adds the ledger index when it opens the file; dropping it afterwards
// shows what it is worth.
void dropIndex(const QString &path)
{
    sqlite3 *raw = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &raw);
    sqlite3_exec(raw, "DROP INDEX IF EXISTS idx_transactions_user_datetime", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
}

// Works on a copy, so the callers' vectors keep their round order. With 15 rounds it is the eighth
// value after sorting; an even count averages the two in the middle.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Goes through nanoseconds to keep the fraction, which a reload measured in parts of a millisecond
// needs: 250,000 ns gives 0.25.
double msSince(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Hooks that do nothing, so no backup or sync work started through them falls into the timed
// phases. The co_return makes each body a coroutine, which gives the caller a task it can await.
class QuietEngine : public SyncHooks {
public:
    void scheduleAutoBackup(qint64) override {}
    QCoro::Task<void> checkIntegrityAndSync(qint64) override { co_return; }
    QCoro::Task<void> immediateUpsert(RowMap, qint64, QString, qint64) override { co_return; }
    QCoro::Task<void> immediateDelete(qint64, QString, qint64) override { co_return; }
};

// The folder is captured by value, so the callback stays valid after the caller's string is gone.
// The device identity and the helper share one preference store.
std::unique_ptr<DBHelper> openHelper(const QString &dir)
{
    auto prefs = std::make_shared<MemoryPreferences>();
    return std::make_unique<DBHelper>(DBHelperOptions{.candidateDirs = [dir] { return QStringList{dir}; },
                                                      .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                                                      .preferences = prefs});
}

// The child: one fresh process, its figures on one line of standard output.
QCoro::Task<int> child(QString dir)
{
    // Declared first and so destroyed last: the two providers below hold plain pointers to it, as
    // the ledger does to the engine.
    std::unique_ptr<DBHelper> db = openHelper(dir);
    // Opened before the timer starts, so the first load is measured without the cost of opening
    // the file.
    co_await db->database();
    QuietEngine engine;
    CurrencyProvider currencies(db.get(), nullptr);
    LedgerProvider ledger(db.get(), &engine);
    QElapsedTimer t;
    t.start();
    co_await ledger.loadLedgerData(kUser, currencies);
    const double first = msSince(t);

    // The same reads one by one (the first load's lists are still held, so nothing is
    // freed meanwhile), then freeing what they gave.
    t.restart();
    // The three results stay in local variables until all reads are timed, so that releasing them
    // can be measured as a phase of its own.
    auto categories = co_await db->getCategories(kUser);
    const double categoriesMs = msSince(t);
    t.restart();
    auto parties = co_await db->getParties(kUser, true);
    const double partiesMs = msSince(t);
    t.restart();
    auto entries = co_await db->getTransactions(kUser);
    const double entriesMs = msSince(t);
    t.restart();
    // Assigning empty lists gives up the rows read above; the span to the next reading is the cost
    // of that release.
    categories = {};
    parties = {};
    entries = {};
    const double freeingMs = msSince(t);

    // Reloads: with nothing written, then after one entry written outside the holder.
    t.restart();
    // Nothing was written since the first load, so this shows what a reload costs when there is no
    // change to pick up.
    co_await ledger.loadLedgerData(kUser, currencies);
    const double unchangedMs = msSince(t);
    // A copy, so changing the note leaves the holder's own list alone. The list must have at least
    // one entry here.
    TransactionModel written = ledger.transactions().constFirst();
    written.note = QStringLiteral("changed");
    // Written straight through the helper and not through the holder, and finished before the
    // timer restarts, so only the reload is measured.
    co_await db->updateTransaction(written);
    t.restart();
    co_await ledger.loadLedgerData(kUser, currencies);
    const double changedMs = msSince(t);
    // timeChild() parses this line with a matching format: the words, their order and the number
    // of figures must be changed in both places together.
    std::printf("load %.3f categories %.3f parties %.3f entries %.3f freeing %.3f unchanged %.3f changed %.3f rows %lld\n",
                first, categoriesMs, partiesMs, entriesMs, freeingMs, unchangedMs, changedMs,
                static_cast<long long>(ledger.transactions().size() + ledger.parties().size()
                                       + ledger.categories().size()));
    std::fflush(stdout);
    co_return 0;
}

struct ChildFigures {
    double load = 0, categories = 0, parties = 0, entries = 0, freeing = 0, unchanged = 0, changed = 0;
    long long rows = 0;
};

// Each call starts a new process, so nothing the holder keeps in memory carries over from an
// earlier load.
QCoro::Task<ChildFigures> timeChild(const QString &dir)
{
    QProcess p;
    // Runs this same executable again; --child makes main() choose child() instead of run().
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir});
    // -1 sets no time limit. Awaiting instead of blocking leaves the event loop running meanwhile.
    co_await qCoro(p).waitForFinished(-1);
    const QByteArray out = p.readAllStandardOutput();
    ChildFigures f;
    // sscanf returns how many values it converted: seven times and the row count make 8. A smaller
    // number means the line was missing or cut short, and then what the child printed is shown.
    if (std::sscanf(out.constData(), "load %lf categories %lf parties %lf entries %lf freeing %lf unchanged %lf changed %lf rows %lld",
                    &f.load, &f.categories, &f.parties, &f.entries, &f.freeing, &f.unchanged, &f.changed, &f.rows)
        != 8)
        std::fprintf(stderr, "child failed: %s %s\n", out.constData(), p.readAllStandardError().constData());
    co_return f;
}

// The span runs from launching the process to its end, so it covers starting taskset and sqlite3
// as well as the queries.
QCoro::Task<double> timeCli(const Settings &s, const QString &file, const QString &queries)
{
    QProcess p;
    // The queries come from a file and the rows go to the null device: sqlite3 still has to format
    // each row, but no terminal or pipe slows it down.
    p.setStandardInputFile(queries);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    // taskset names the CPU for the tool explicitly, the same one the bench asked for itself.
    p.start(QStringLiteral("taskset"),
            {QStringLiteral("-c"), QString::number(s.cpu), QStringLiteral("sqlite3"), file});
    co_await qCoro(p).waitForFinished(-1);
    const double ms = msSince(t);
    // The exit status is looked at first, because the exit code means something only after a
    // normal end.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
    co_return ms;
}

// A folder with the sample ledger of that many entries (built once, kept after).
QCoro::Task<QString> prepare(const Settings &s, const QString &root, int transactions)
{
    // The folder is named after the number of entries, so the two sizes (100000 and 200000 by
    // default) never share a file.
    const QString dir = QDir(root).filePath(QString::number(transactions));
    QDir().mkpath(dir);
    std::unique_ptr<DBHelper> db = openHelper(dir);
    const QString file = co_await db->database();
    // Having no parties is the sign of a ledger not yet filled. In a folder given with --dir, a
    // later run finds them and skips the building.
    if ((co_await db->getParties(kUser, true)).isEmpty()) {
        std::printf("building %d transactions, %d parties, %d categories in %s\n", transactions, s.parties,
                    s.categories, qPrintable(file));
        // A copy with its own count, as the larger ledger needs twice the number in the settings;
        // parties and categories stay the same for both.
        Settings sized = s;
        sized.transactions = transactions;
        co_await buildLedger(*db, sized);
    }
    if (s.withoutIndex)
        dropIndex(file);
    // Written anew on each run, so even a kept folder gets the current queries. The file is closed
    // when the coroutine's locals go, before the caller continues with the folder.
    QFile f(QDir(dir).filePath(QStringLiteral("ledger_load.sql")));
    f.open(QIODevice::WriteOnly);
    f.write(queriesText().toUtf8());
    co_return dir;
}

void printRange(const char *what, const std::vector<double> &v, const char *target)
{
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::printf("%s: median %.2f (range %.2f - %.2f)%s\n", what, median(v), *lo, *hi, target);
}

QCoro::Task<int> run(Settings s)
{
    // Must live until the last round, because without --dir both ledgers lie in it; it is removed
    // when run() ends. A folder given with --dir is left in place.
    QTemporaryDir tmp;
    const QString root = s.dir.isEmpty() ? tmp.path() : s.dir;
    const QString dir = co_await prepare(s, root, s.transactions);
    const QString bigDir = co_await prepare(s, root, s.transactions * 2);
    // This has to be the name the helper gives its database file, or sqlite3 would open a
    // different one.
    const auto fileIn = [](const QString &d) { return QDir(d).filePath(QStringLiteral("varno_kelto.db")); };
    const auto sqlIn = [](const QString &d) { return QDir(d).filePath(QStringLiteral("ledger_load.sql")); };

    // Warm the page cache for every side.
    co_await timeChild(dir);
    co_await timeChild(bigDir);
    co_await timeCli(s, fileIn(dir), sqlIn(dir));

    std::vector<double> ratios, growth, loads, clis, bigLoads;
    std::vector<ChildFigures> figures;
    for (int r = 0; r < s.rounds; ++r) {
        ChildFigures h, big;
        double c = 0;
        // Odd rounds run the three in reverse, so neither end of the round always falls to the
        // same side. The tool stays in the middle, next to both loads.
        if (r % 2 == 0) {
            h = co_await timeChild(dir);
            c = co_await timeCli(s, fileIn(dir), sqlIn(dir));
            big = co_await timeChild(bigDir);
        } else {
            big = co_await timeChild(bigDir);
            c = co_await timeCli(s, fileIn(dir), sqlIn(dir));
            h = co_await timeChild(dir);
        }
        figures.push_back(h);
        loads.push_back(h.load);
        bigLoads.push_back(big.load);
        clis.push_back(c);
        // Ratios are formed inside a round, from runs close together in time, so a slow spell
        // weighs on both parts. 60 ms against 100 ms gives 0.60.
        ratios.push_back(h.load / c);
        growth.push_back(big.load / h.load);
        std::printf("round %2d  holder's first load %7.1f ms  sqlite3 %7.1f ms  ratio %.2f  at %dk %7.1f ms (x%.2f)\n",
                    r + 1, h.load, c, h.load / c, 2 * s.transactions / 1000, big.load, big.load / h.load);
    }
    // Takes a pointer to a member, so one lambda gives the median of whichever phase is asked for
    // over all rounds.
    const auto phase = [&figures](double ChildFigures::*m) {
        std::vector<double> v;
        for (const ChildFigures &f : figures)
            v.push_back(f.*m);
        return median(v);
    };
    // The first round's count is enough: each round loads the same file in the same way.
    std::printf("rows per load: %lld%s\n", figures.empty() ? 0LL : figures.front().rows,
                s.withoutIndex ? " (index on transactions(user_id, trans_datetime) dropped)" : "");
    std::printf("in each process after the first load (medians): reads one by one: categories %.1f ms, "
                "parties %.1f ms, entries %.1f ms; freeing what they gave %.1f ms (the holder frees off the UI thread); "
                "a reload with nothing written %.2f ms; a reload after one entry written %.1f ms\n",
                phase(&ChildFigures::categories), phase(&ChildFigures::parties), phase(&ChildFigures::entries),
                phase(&ChildFigures::freeing), phase(&ChildFigures::unchanged), phase(&ChildFigures::changed));
    // The size is shown in thousands: 2 * 100000 / 1000 prints as 200k.
    std::printf("median first load %.1f ms, median sqlite3 %.1f ms, median at %dk %.1f ms\n", median(loads),
                median(clis), 2 * s.transactions / 1000, median(bigLoads));
    printRange("first load / sqlite3", ratios, ", target <= 0.75");
    printRange("first load at twice the entries / first load", growth, ", target <= 2.1");
    // Both targets must hold: medians of 0.70 and 2.05 give 0, while 0.70 and 2.15 give 1.
    co_return median(ratios) <= 0.75 && median(growth) <= 2.1 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Settings s;
    QString childDir;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // Steps the loop's index past the value it returns; with no argument left it gives an
        // empty string instead of reading beyond the list.
        const auto next = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--rounds"))
            s.rounds = next().toInt();
        else if (a == QLatin1String("--cpu"))
            s.cpu = next().toInt();
        else if (a == QLatin1String("--transactions"))
            s.transactions = next().toInt();
        else if (a == QLatin1String("--dir"))
            s.dir = next();
        else if (a == QLatin1String("--without-index"))
            s.withoutIndex = true;
        else if (a == QLatin1String("--child"))
            childDir = next();
        else {
            // --child is not listed, as it is meant for the bench's own calls in timeChild().
            std::fprintf(stderr, "usage: ledger_load_bench [--rounds N] [--cpu N] [--transactions N] "
                                 "[--dir PATH] [--without-index]\n");
            return 2;
        }
    }
    // Pin before the helper's worker thread exists, so it inherits the CPU; a child
    // inherits it from the bench.
    if (childDir.isEmpty() && !vk::bench::pinToCpus({s.cpu}))
        std::fprintf(stderr, "could not pin to CPU %d\n", s.cpu);

    // An empty childDir means the bench itself. The lambda holds copies, and both coroutines take
    // their arguments by value, so neither depends on main()'s variables.
    return vk::bench::runInEventLoop(app, [s, childDir] { return childDir.isEmpty() ? run(s) : child(childDir); });
}
