// One entry saved as the transaction editor saves it (the record it builds, the ledger
// holder's add, up to the holder's last notification, with the ledger list's model
// listening as the ledger screen does) on a ledger of 1,000 and one of 100,000 entries,
// both files on disk, in interleaved rounds; and the longest time the UI thread went
// without handling an event during each save. See README.md.
#include "app/database/db_helper.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/transactions/transaction_list_model.h"
#include "app/services/sync_hooks.h"
#include "app/utils/sync_ids.h"
#include "bench/database/sample_ledger.h"
#include "bench/support/bench_main.h"
#include "platform/memory_preference_store.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace vk;

namespace {

constexpr qint64 kUser = 1;

struct Settings {
    int rounds = 15;
    QList<int> cpus{2, 3};
    int small = 1000;
    int large = 100000;
    QString dir;
};

// The engine's side of a save without the network: the pushed row is marked as sent
// and then as synced, as a successful immediate push marks it.
class OfflineEngine : public SyncHooks {
public:
    explicit OfflineEngine(DBHelper &db) : m_db(db) {}
    void scheduleAutoBackup(qint64) override {}
    QCoro::Task<void> checkIntegrityAndSync(qint64) override { co_return; }
    QCoro::Task<void> immediateUpsert(RowMap row, qint64, QString table, qint64) override
    {
        const QString uuid = row.value(QStringLiteral("uuid")).textForm().value_or(QString());
        const QString updatedAt = row.value(QStringLiteral("updated_at")).textForm().value_or(QString());
        // Named locals: g++ 12 mishandles braced temporaries in an awaited expression.
        QStringList sent;
        sent.append(uuid);
        co_await m_db.markRowsAsSent(table, sent);
        QList<SyncMark> marks;
        marks.append(SyncMark{uuid, updatedAt});
        co_await m_db.markRowsAsSyncedByUuid(table, marks);
    }
    QCoro::Task<void> immediateDelete(qint64, QString, qint64) override { co_return; }

private:
    DBHelper &m_db;
};

// One ledger with its holders and the list model that the ledger screen keeps.
struct Side {
    Side(const QString &dir, int entries)
        : entries(entries),
          prefs(std::make_shared<MemoryPreferenceStore>()),
          db(DBHelperOptions{.candidateDirs = [dir] { return QStringList{dir}; },
                             .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                             .preferences = prefs}),
          engine(db),
          currencies(&db, nullptr),
          ledger(&db, &engine)
    {
        QObject::connect(&ledger, &LedgerProvider::changed, &model, [this] {
            model.followEntries(ledger, currencies.currencies(), currencies.primaryCurrency());
            model.setFilter(TransactionFilter{}, QDate::currentDate());
        });
    }

    int entries;
    std::shared_ptr<MemoryPreferenceStore> prefs;
    DBHelper db;
    OfflineEngine engine;
    CurrencyProvider currencies;
    LedgerProvider ledger;
    TransactionListModel model;
    qint64 party = kUser * 100000 + 7;
};

// The longest gap between turns of the UI thread's event loop while it runs.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    // Milliseconds; the end counts as a turn.
    double stop()
    {
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The record the editor builds for a new entry received from a party today.
TransactionModel editorRecord(qint64 party)
{
    TransactionModel r;
    r.userId = kUser;
    r.partyId = party;
    const QDateTime day(QDate::currentDate(), QTime(0, 0));
    r.dateStr = day.toString(QStringLiteral("dd/MM/yyyy"));
    r.transDatetime = day.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    r.credit = 1250.5;
    r.note = QStringLiteral("Paid in cash");
    r.categoryId = kUser * 100000 + 3;
    r.createdAt = nowLocalStamp();
    r.syncStatus = QStringLiteral("pending_insert");
    return r;
}

struct Timing {
    double ms = 0;
    double stallMs = 0;
    double uiCpuMs = 0; // CPU time of the UI thread during the save
};

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

QCoro::Task<Timing> saveOne(Side &side, StallWatch &watch)
{
    QElapsedTimer t;
    watch.start();
    const double cpu = threadCpuMs();
    t.start();
    co_await side.ledger.addTransaction(editorRecord(side.party), side.currencies);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const double uiCpu = threadCpuMs() - cpu;
    co_return Timing{ms, watch.stop(), uiCpu};
}

// The engine's marks and the lists freed elsewhere land outside the timed windows.
QCoro::Task<void> settle()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(std::chrono::milliseconds(150));
    co_await timer;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

QCoro::Task<int> run(Settings s)
{
    QTemporaryDir tmp(QDir::temp().filePath(QStringLiteral("save-bench-XXXXXX")));
    const QString root = s.dir.isEmpty() ? tmp.path() : s.dir;
    std::vector<std::unique_ptr<Side>> sides;
    for (int entries : {s.small, s.large}) {
        const QString dir = QDir(root).filePath(QString::number(entries));
        QDir().mkpath(dir);
        auto side = std::make_unique<Side>(dir, entries);
        co_await side->db.database();
        if ((co_await side->db.getParties(kUser, true)).isEmpty()) {
            std::printf("building %d entries in %s\n", entries, qPrintable(dir));
            co_await bench::writeSampleLedger(side->db, {.user = kUser, .transactions = entries});
        }
        co_await side->currencies.loadCurrencies();
        co_await side->ledger.loadLedgerData(kUser, side->currencies);
        sides.push_back(std::move(side));
    }
    Side &small = *sides[0];
    Side &large = *sides[1];
    StallWatch watch;
    // Warm both; the first save after a load is told apart.
    const Timing firstSmall = co_await saveOne(small, watch);
    co_await settle();
    const Timing firstLarge = co_await saveOne(large, watch);
    co_await settle();
    std::printf("first save after the load: %d entries %.2f ms (stall %.2f), %d entries %.2f ms (stall %.2f)\n",
                small.entries, firstSmall.ms, firstSmall.stallMs, large.entries, firstLarge.ms, firstLarge.stallMs);

    std::vector<double> ratios, smallMs, largeMs, smallStall, largeStall, largeCpu;
    for (int r = 0; r < s.rounds; ++r) {
        Timing a, b;
        if (r % 2 == 0) {
            a = co_await saveOne(small, watch);
            co_await settle();
            b = co_await saveOne(large, watch);
        } else {
            b = co_await saveOne(large, watch);
            co_await settle();
            a = co_await saveOne(small, watch);
        }
        co_await settle();
        smallMs.push_back(a.ms);
        largeMs.push_back(b.ms);
        smallStall.push_back(a.stallMs);
        largeStall.push_back(b.stallMs);
        ratios.push_back(b.ms / a.ms);
        largeCpu.push_back(b.uiCpuMs);
        std::printf("round %2d  %d entries %6.2f ms (UI thread %5.2f ms CPU, stall %5.2f)  %d entries %6.2f ms "
                    "(UI thread %5.2f ms CPU, stall %5.2f)  ratio %.2f\n",
                    r + 1, small.entries, a.ms, a.uiCpuMs, a.stallMs, large.entries, b.ms, b.uiCpuMs, b.stallMs,
                    b.ms / a.ms);
    }
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    const double worstStall = *std::max_element(largeStall.begin(), largeStall.end());
    std::printf("median save: %d entries %.2f ms, %d entries %.2f ms\n", small.entries, median(smallMs),
                large.entries, median(largeMs));
    std::printf("save %dk / %dk: median %.2f (range %.2f - %.2f), target <= 1.5\n", large.entries / 1000,
                small.entries / 1000, median(ratios), *lo, *hi);
    std::printf("UI-thread CPU time of a save at %d entries: median %.2f ms\n", large.entries, median(largeCpu));
    std::printf("longest UI-thread stall during a save at %d entries: median %.2f ms, worst %.2f ms, target <= 50\n",
                large.entries, median(largeStall), worstStall);
    co_return median(ratios) <= 1.5 && worstStall <= 50 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i], v = argv[i + 1];
        if (a == "--rounds")
            s.rounds = std::max(1, v.toInt());
        else if (a == "--cpus") {
            s.cpus.clear();
            for (const QByteArray &c : v.split(','))
                s.cpus.append(c.toInt());
        } else if (a == "--small")
            s.small = v.toInt();
        else if (a == "--large")
            s.large = v.toInt();
        else if (a == "--dir")
            s.dir = QString::fromLocal8Bit(v);
        else {
            std::fprintf(stderr, "usage: save_entry_bench [--rounds N] [--cpus LIST] [--small N] [--large N] [--dir PATH]\n");
            return 2;
        }
    }
    // Pinned before any thread starts, so the database workers and the pool inherit it.
    if (!vk::bench::pinToCpus(s.cpus))
        std::fprintf(stderr, "could not pin to the CPUs asked for\n");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vk::bench::runInEventLoop(app, [s] { return run(s); });
}
