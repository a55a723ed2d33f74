// Ledger load through DBHelper side by side with the sqlite3 command-line tool running
// the same three queries on the same file, in interleaved rounds on one pinned CPU.
// See README.md.
#include "app/database/db_helper.h"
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
#include <QTimer>

#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vk;

namespace {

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
        "     ORDER BY t.trans_datetime DESC;\n");
}

QCoro::Task<void> buildLedger(DBHelper &db, const Settings &s)
{
    QRandomGenerator rng(20260305);
    const qint64 currencies[] = {16, 207, 209, 90, 175, 208, 4, 210};
    QList<CategoryModel> categories;
    for (int i = 0; i < s.categories; ++i)
        categories.append(CategoryModel{.id = 100001 + i, .userId = kUser,
                                        .name = QStringLiteral("Category %1").arg(i),
                                        .createdAt = nowLocalStamp()});
    QList<PartyModel> parties;
    for (int i = 0; i < s.parties; ++i)
        parties.append(PartyModel{.id = 100001 + i, .userId = kUser,
                                  .name = QStringLiteral("Party %1 Traders").arg(i),
                                  .currencyId = currencies[i % 8],
                                  .archive = i % 50 == 0 ? 1 : 0,
                                  .phone = QStringLiteral("+8801700%1").arg(i, 6, 10, QLatin1Char('0')),
                                  .address = QStringLiteral("Road %1, Dhaka").arg(i),
                                  .createdAt = nowLocalStamp()});
    QList<TransactionModel> transactions;
    transactions.reserve(s.transactions);
    // Entries are recorded as business happens: ids mostly follow the entry time.
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
    std::vector<qint64> offsets(static_cast<std::size_t>(s.transactions));
    for (auto &o : offsets)
        o = rng.bounded(3 * 365 * 24 * 3600);
    std::sort(offsets.begin(), offsets.end());
    for (int i = 0; i < s.transactions; ++i) {
        // Now and then an entry is made for an earlier day.
        const qint64 back = rng.bounded(20) == 0 ? rng.bounded(30 * 24 * 3600) : 0;
        const QDateTime at = start.addSecs(std::max<qint64>(0, offsets[static_cast<std::size_t>(i)] - back));
        const bool credit = rng.bounded(2) == 0;
        const double amount = rng.bounded(1, 500000) / 100.0;
        transactions.append(TransactionModel{
            .id = 200001 + i,
            .userId = kUser,
            .partyId = rng.bounded(20) == 0 ? std::nullopt
                                            : std::optional<qint64>(100001 + rng.bounded(s.parties)),
            .dateStr = at.toString(QStringLiteral("dd/MM/yyyy")),
            .transDatetime = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            .credit = credit ? amount : 0,
            .debit = credit ? 0 : amount,
            .note = QStringLiteral("Invoice %1").arg(i),
            .categoryId = rng.bounded(10) == 0 ? std::nullopt
                                               : std::optional<qint64>(100001 + rng.bounded(s.categories)),
            .createdAt = nowLocalStamp(),
        });
    }
    co_await db.restoreUserData(categories, {}, parties, transactions, kUser);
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

struct HelperTimes {
    double total = 0, categories = 0, parties = 0, transactions = 0;
};

QCoro::Task<HelperTimes> timeHelper(DBHelper &db, qsizetype &rows)
{
    QElapsedTimer t;
    t.start();
    const auto lap = [&t] { return static_cast<double>(t.nsecsElapsed()) / 1e6; };
    HelperTimes out;
    const auto categories = co_await db.getCategories(kUser);
    out.categories = lap();
    const auto parties = co_await db.getParties(kUser, true);
    out.parties = lap() - out.categories;
    const auto transactions = co_await db.getTransactions(kUser);
    out.total = lap();
    out.transactions = out.total - out.parties - out.categories;
    rows = categories.size() + parties.size() + transactions.size();
    co_return out;
}

// Lets deferred deletes of the last round's results run outside the timed windows.
QCoro::Task<void> settle()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(std::chrono::milliseconds(100));
    co_await timer;
}

QCoro::Task<double> timeCli(const Settings &s, const QString &file, const QString &queries)
{
    QProcess p;
    p.setStandardInputFile(queries);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("taskset"),
            {QStringLiteral("-c"), QString::number(s.cpu), QStringLiteral("sqlite3"), file});
    co_await qCoro(p).waitForFinished(-1);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
    co_return ms;
}

QCoro::Task<int> run(Settings s)
{
    QTemporaryDir tmp;
    const QString dir = s.dir.isEmpty() ? tmp.path() : s.dir;
    auto prefs = std::make_shared<MemoryPreferences>();
    DBHelper db(DBHelperOptions{.candidateDirs = [dir] { return QStringList{dir}; },
                                .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                                .preferences = prefs});
    const QString file = co_await db.database();
    if (co_await db.countPendingSyncRows(kUser) == 0
        && (co_await db.getParties(kUser, true)).isEmpty()) {
        std::printf("building %d transactions, %d parties, %d categories in %s\n", s.transactions,
                    s.parties, s.categories, qPrintable(file));
        co_await buildLedger(db, s);
    }
    if (s.withoutIndex)
        dropIndex(file);
    const QString queries = QDir(dir).filePath(QStringLiteral("ledger_load.sql"));
    {
        QFile f(queries);
        f.open(QIODevice::WriteOnly);
        f.write(queriesText().toUtf8());
    }

    qsizetype rows = 0;
    co_await timeHelper(db, rows); // warm the page cache for both
    co_await timeCli(s, file, queries);

    std::vector<double> helperMs, cliMs, ratios, categoriesMs, partiesMs, transactionsMs;
    for (int r = 0; r < s.rounds; ++r) {
        HelperTimes h;
        double c = 0;
        if (r % 2 == 0) {
            h = co_await timeHelper(db, rows);
            co_await settle();
            c = co_await timeCli(s, file, queries);
        } else {
            c = co_await timeCli(s, file, queries);
            h = co_await timeHelper(db, rows);
        }
        co_await settle();
        helperMs.push_back(h.total);
        categoriesMs.push_back(h.categories);
        partiesMs.push_back(h.parties);
        transactionsMs.push_back(h.transactions);
        cliMs.push_back(c);
        ratios.push_back(h.total / c);
        std::printf("round %2d  DBHelper %7.1f ms (categories %.1f, parties %.1f, transactions %.1f)"
                    "  sqlite3 %7.1f ms  ratio %.2f\n",
                    r + 1, h.total, h.categories, h.parties, h.transactions, c, h.total / c);
    }
    std::printf("median reads: categories %.1f ms, parties %.1f ms, transactions %.1f ms\n",
                median(categoriesMs), median(partiesMs), median(transactionsMs));
    std::printf("rows read per load: %lld%s\n", static_cast<long long>(rows),
                s.withoutIndex ? " (index on transactions(user_id, trans_datetime) dropped)" : "");
    std::printf("median DBHelper %.1f ms, median sqlite3 %.1f ms, median ratio %.2f (target <= 1.00)\n",
                median(helperMs), median(cliMs), median(ratios));
    co_return median(ratios) <= 1.0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Settings s;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args[i];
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
        else {
            std::fprintf(stderr, "usage: ledger_load_bench [--rounds N] [--cpu N] [--transactions N] "
                                 "[--dir PATH] [--without-index]\n");
            return 2;
        }
    }
    // Pin before the helper's worker thread exists, so it inherits the CPU.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(s.cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        std::fprintf(stderr, "could not pin to CPU %d\n", s.cpu);

    int rc = 1;
    QTimer::singleShot(0, [&] {
        [](Settings s, int &rc) -> QCoro::Task<void> {
            rc = co_await run(s);
            QCoreApplication::quit();
        }(s, rc);
    });
    app.exec();
    return rc;
}
