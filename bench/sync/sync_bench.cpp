// Times a full push from one device and the pull of the same rows on a second device,
// for 10,000 and 20,000 rows, with the devices' files on disk and in memory (/dev/shm),
// in interleaved rounds. Counts the form API requests and the SQL statements each
// device's database ran, per row.

#include "app/database/db_helper.h"
#include "app/services/api_service.h"
#include "app/services/remote_config_service.h"
#include "app/services/sync_service.h"
#include "app/utils/sync_ids.h"
#include "bench/support/bench_main.h"
#include "platform/preference_store.h"
#include "tests/fakes/fake_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// ---- statement counting: every connection opened in this process gets a trace hook,
// and statements are counted per database file.
QMutex countsMutex;
std::map<std::string, std::atomic<long long> *> counters;

std::atomic<long long> &counterFor(const std::string &file)
{
    QMutexLocker lock(&countsMutex);
    auto &slot = counters[file];
    if (!slot)
        slot = new std::atomic<long long>(0);
    return *slot;
}

int onTrace(unsigned, void *ctx, void *, void *)
{
    auto *db = static_cast<sqlite3 *>(ctx);
    const char *file = sqlite3_db_filename(db, "main");
    counterFor(file ? file : "").fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int installTrace(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, onTrace, db);
    return SQLITE_OK;
}

long long statementsIn(const QString &folder)
{
    QMutexLocker lock(&countsMutex);
    long long n = 0;
    const std::string prefix = folder.toStdString();
    for (const auto &[file, count] : counters)
        if (file.rfind(prefix, 0) == 0)
            n += count->load();
    return n;
}

// ---- an in-memory preference store (the bench must not touch the user's own);
// the database worker may read it from its own thread.
class MemoryPrefs : public vk::PreferenceStore {
public:
    std::optional<QVariant> value(const QString &key) override
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_values.find(key);
        return it == m_values.end() ? std::nullopt : std::optional<QVariant>(*it);
    }
    void setValue(const QString &key, const QVariant &v) override
    {
        QMutexLocker lock(&m_mutex);
        m_values.insert(key, v);
    }
    void remove(const QString &key) override
    {
        QMutexLocker lock(&m_mutex);
        m_values.remove(key);
    }
    QStringList keys() override
    {
        QMutexLocker lock(&m_mutex);
        return m_values.keys();
    }

private:
    QMutex m_mutex;
    QHash<QString, QVariant> m_values;
};

// The device files on disk (the temporary folder) or in memory (/dev/shm): the first is
// what users have, the second shows what the engine costs without the disk's flushes.
QString benchTempTemplate(bool onDisk)
{
    if (!onDisk && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        return QStringLiteral("/dev/shm/sync_bench-XXXXXX");
    return QDir::temp().filePath(QStringLiteral("sync_bench-XXXXXX"));
}

// Rows per batch request: the engine's own 500 unless VK_BENCH_SLICE_ROWS says otherwise.
int sliceRows()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VK_BENCH_SLICE_ROWS", &ok);
    return ok && n > 0 ? n : 500;
}

struct Device {
    Device(vk::test::FakeServer &server, bool onDisk) : dir(benchTempTemplate(onDisk))
    {
        prefs = std::make_shared<MemoryPrefs>();
        const QString path = dir.path();
        db = std::make_unique<vk::DBHelper>(vk::DBHelperOptions{
            .candidateDirs = [path] { return QStringList{path}; },
            .deviceIdentity = std::make_shared<vk::DeviceIdentity>(prefs),
            .clock = nullptr,
            .preferences = prefs,
        });
        config = std::make_shared<vk::RemoteConfigService>(
            vk::RemoteConfigOptions{.preferences = prefs, .configUrl = server.remoteConfigUrl(), .timings = {}});
        api = std::make_shared<vk::ApiClient>(vk::ApiClientOptions{
            .preferences = prefs,
            .deployment = server.deploymentSettings(),
            .timings = vk::ApiTimings{.requestLimit = 600s, .retryPause = 300ms, .backupLimit = 600s},
            .remoteConfig = config,
        });
        sync = std::make_unique<vk::SyncService>(vk::SyncServiceOptions{.db = db.get(),
                                                                        .api = api.get(),
                                                                        .preferences = prefs,
                                                                        .connectivity = nullptr,
                                                                        .timings = {},
                                                                        .pushSliceRows = sliceRows()});
    }
    QTemporaryDir dir;
    std::shared_ptr<MemoryPrefs> prefs;
    std::unique_ptr<vk::DBHelper> db;
    std::shared_ptr<vk::RemoteConfigService> config;
    std::shared_ptr<vk::ApiClient> api;
    std::unique_ptr<vk::SyncService> sync;
};

// Profiling: VK_BENCH_PERF_CTL names the control fifo of `perf record -D -1 --control
// fifo:...`; recording is switched on for the push and the pull only, not for making rows.
void perfControl(const char *command)
{
    static const QByteArray path = qgetenv("VK_BENCH_PERF_CTL");
    if (path.isEmpty())
        return;
    if (FILE *f = std::fopen(path.constData(), "w")) {
        std::fputs(command, f);
        std::fputs("\n", f);
        std::fclose(f);
    }
}

// CPU time of this process's threads, in ms: the main thread (the sync engine), the
// database workers, and the rest (the fake server's threads and the network thread).
struct ThreadCpu {
    double main = 0, db = 0, rest = 0;
};

ThreadCpu threadCpu()
{
    ThreadCpu t;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(tasks + tid + QStringLiteral("/schedstat"));
        QFile comm(tasks + tid + QStringLiteral("/comm"));
        if (!sched.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const double ms = sched.readAll().split(' ').value(0).toDouble() / 1e6;
        if (tid == self)
            t.main += ms;
        else if (comm.readAll().startsWith("Thread (pooled)")) // the database workers' QThreadPool
            t.db += ms;
        else
            t.rest += ms;
    }
    return t;
}

// One timed sync run of a device.
struct Run {
    double ms = 0;
    ThreadCpu cpu;
    int requests = 0;
    double statementsPerRow = 0;
};

struct Figures {
    int rows = 0;
    double setupMs = 0;
    Run push, pull;
    bool converged = false;
};

// N rows made on device A (a tenth parties, a tenth notes, the rest entries spread over
// the parties), all pending, and a fresh device B, against a fake server of their own.
struct Setup {
    Setup(int rowCount, bool disk)
        : rows(rowCount), onDisk(disk),
          // The bench reads only counts from the journal (the bodies too when verbose).
          server(vk::test::FakeServerOptions{.journalBodies = qEnvironmentVariableIsSet("VK_BENCH_VERBOSE")}),
          a(server, onDisk), b(server, onDisk)
    {
    }
    int rows;
    bool onDisk;
    int entries = 0;
    vk::test::FakeServer server;
    Device a;
    Device b;
    Figures figures;
};

QCoro::Task<void> prepare(Setup &s)
{
    s.figures.rows = s.rows;
    const vk::UserModel user{.id = 1, .email = QStringLiteral("bench@example.com"), .name = QStringLiteral("Bench")};
    vk::UserModel userA = user;
    vk::UserModel userB = user;
    co_await s.a.db->insertUser(std::move(userA));
    co_await s.b.db->insertUser(std::move(userB));
    co_await s.a.db->getCategories(1);

    const int parties = s.rows / 10;
    const int notes = s.rows / 10;
    s.entries = s.rows - parties - notes - 8; // the eight default categories count too
    // Records are built in named locals: g++ 12 mishandles temporaries that live
    // across a co_await in the same full-expression.
    QElapsedTimer setup;
    setup.start();
    QList<qint64> partyIds;
    for (int i = 0; i < parties; ++i) {
        vk::PartyModel party{
            .userId = 1, .name = QStringLiteral("Party %1").arg(i), .syncStatus = QStringLiteral("pending_insert")};
        const qint64 id = co_await s.a.db->insertParty(std::move(party));
        partyIds.append(id);
    }
    for (int i = 0; i < s.entries; ++i) {
        vk::TransactionModel entry{.userId = 1,
                                   .partyId = partyIds[i % parties],
                                   .dateStr = QStringLiteral("01/01/2026"),
                                   .transDatetime =
                                       QStringLiteral("2026-01-01 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')),
                                   .credit = (i % 7) * 10.25,
                                   .debit = (i % 5) * 3.5,
                                   .note = QStringLiteral("entry %1").arg(i),
                                   .syncStatus = QStringLiteral("pending_insert")};
        co_await s.a.db->insertTransaction(std::move(entry));
    }
    for (int i = 0; i < notes; ++i) {
        vk::NoteModel note{.userId = 1,
                           .title = QStringLiteral("Note %1").arg(i),
                           .content = QStringLiteral("text"),
                           .syncStatus = QStringLiteral("pending_insert")};
        co_await s.a.db->insertNote(std::move(note));
    }
    s.figures.setupMs = static_cast<double>(setup.nsecsElapsed()) / 1e6;
}

ThreadCpu minus(const ThreadCpu &after, const ThreadCpu &before)
{
    return ThreadCpu{after.main - before.main, after.db - before.db, after.rest - before.rest};
}

// One run of the device, timed; the journal then holds its requests alone.
QCoro::Task<vk::SyncResult> timeRun(Setup &s, Device &device, Run &run)
{
    s.server.clearJournal();
    const long long before = statementsIn(device.dir.path());
    perfControl("enable");
    const ThreadCpu cpu = threadCpu();
    QElapsedTimer timer;
    timer.start();
    const vk::SyncResult result = co_await device.sync->runSync(1);
    run.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    run.cpu = minus(threadCpu(), cpu);
    perfControl("disable");
    run.requests = s.server.requestCount();
    run.statementsPerRow = static_cast<double>(statementsIn(device.dir.path()) - before) / s.rows;
    co_return result;
}

// One run of A: it pushes every row.
QCoro::Task<bool> timePush(Setup &s)
{
    const vk::SyncResult pushed = co_await timeRun(s, s.a, s.figures.push);
    if (qEnvironmentVariableIsSet("VK_BENCH_VERBOSE")) {
        for (const auto &e : s.server.journal())
            if (e.action != QLatin1String("CreateRows") || e.table == QLatin1String("users"))
                std::printf("  %s %s -> %d %s\n", qPrintable(e.action), qPrintable(e.table), e.status,
                            e.reply.left(200).constData());
        std::printf("  CreateRows: %d\n", s.server.requestCount(QStringLiteral("CreateRows")));
    }
    co_return pushed.clean();
}

// One run of B: it pulls every row.
QCoro::Task<bool> timePull(Setup &s)
{
    const vk::SyncResult pulled = co_await timeRun(s, s.b, s.figures.pull);
    const auto onB = co_await s.b.db->getTransactions(1);
    co_return pulled.outcome == vk::SyncOutcome::done && onB.size() == s.entries;
}

// One round over the given places and sizes: every setup is made first, then every push
// runs, then every pull, so the runs a ratio compares are seconds apart (the machines'
// speed drifts from minute to minute). Odd rounds run them in reverse order.
QCoro::Task<std::vector<Figures>> round(int r, const std::vector<std::pair<int, bool>> &cases)
{
    std::vector<std::unique_ptr<Setup>> setups;
    for (const auto &[rows, onDisk] : cases) {
        setups.push_back(std::make_unique<Setup>(rows, onDisk));
        co_await prepare(*setups.back());
    }
    std::vector<std::size_t> order(setups.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = r % 2 == 0 ? i : order.size() - 1 - i;
    for (const std::size_t i : order)
        setups[i]->figures.converged = co_await timePush(*setups[i]);
    for (const std::size_t i : order) {
        const bool pulled = co_await timePull(*setups[i]);
        setups[i]->figures.converged = setups[i]->figures.converged && pulled;
    }
    std::vector<Figures> out;
    for (const auto &s : setups) {
        const Figures &f = s->figures;
        std::printf("round %d %-6s rows %5d  local writes %8.1f ms  push %8.1f ms (%d requests, %.2f statements/row; "
                    "cpu ms: engine %.0f, database %.0f, server and network %.0f)  pull %8.1f ms (%d requests, %.2f "
                    "statements/row; cpu ms: engine %.0f, database %.0f, server and network %.0f)  %s\n",
                    r + 1, s->onDisk ? "disk" : "memory", f.rows, f.setupMs, f.push.ms, f.push.requests,
                    f.push.statementsPerRow, f.push.cpu.main, f.push.cpu.db, f.push.cpu.rest, f.pull.ms,
                    f.pull.requests, f.pull.statementsPerRow, f.pull.cpu.main, f.pull.cpu.db, f.pull.cpu.rest,
                    f.converged ? "converged" : "NOT CONVERGED");
        out.push_back(f);
    }
    std::fflush(stdout);
    co_return out;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return Spread{v[v.size() / 2], v.front(), v.back()};
}

bool allConverged(const std::vector<Figures> &figures)
{
    return std::all_of(figures.begin(), figures.end(), [](const Figures &f) { return f.converged; });
}

// VK_BENCH_ONLY=ROWS[,ROWS2][:memory] runs those sizes alone (on disk unless told), for a
// profile or a quick look at one place; with two sizes it prints their ratios, not checked.
QCoro::Task<int> profileMain(int rounds, QString only)
{
    const QStringList parts = only.split(QLatin1Char(':'));
    const bool onDisk = parts.value(1) != QLatin1String("memory");
    std::vector<std::pair<int, bool>> cases;
    for (const QString &n : parts.value(0).split(QLatin1Char(',')))
        cases.emplace_back(n.toInt(), onDisk);
    std::vector<double> pushRatios;
    std::vector<double> pullRatios;
    for (int r = 0; r < rounds; ++r) {
        const std::vector<Figures> done = co_await round(r, cases);
        if (!allConverged(done))
            co_return 1;
        if (done.size() == 2) {
            pushRatios.push_back(done[1].push.ms / done[0].push.ms);
            pullRatios.push_back(done[1].pull.ms / done[0].pull.ms);
        }
    }
    if (!pushRatios.empty()) {
        const Spread push = spread(pushRatios);
        const Spread pull = spread(pullRatios);
        std::printf("push ratio median %.2f (%.2f-%.2f)  pull ratio median %.2f (%.2f-%.2f)\n", push.median, push.low,
                    push.high, pull.median, pull.low, pull.high);
    }
    co_return 0;
}

struct Series {
    const char *name;
    double limit;
    std::vector<double> ratios;
};

QCoro::Task<int> benchMain(int rounds)
{
    if (const QString only = qEnvironmentVariable("VK_BENCH_ONLY"); !only.isEmpty())
        co_return co_await profileMain(rounds, only);
    // Disk 10k, disk 20k, memory 10k, memory 20k.
    const std::vector<std::pair<int, bool>> cases{{10000, true}, {20000, true}, {10000, false}, {20000, false}};
    Series series[] = {{"push on disk, 20k / 10k", 2.1, {}},      {"pull on disk, 20k / 10k", 2.1, {}},
                       {"push 10k, disk / memory", 1.5, {}},      {"pull 10k, disk / memory", 1.5, {}},
                       {"push 20k, disk / memory", 1.5, {}},      {"pull 20k, disk / memory", 1.5, {}}};
    for (int r = 0; r < rounds; ++r) {
        const std::vector<Figures> f = co_await round(r, cases);
        if (!allConverged(f))
            co_return 1;
        series[0].ratios.push_back(f[1].push.ms / f[0].push.ms);
        series[1].ratios.push_back(f[1].pull.ms / f[0].pull.ms);
        series[2].ratios.push_back(f[0].push.ms / f[2].push.ms);
        series[3].ratios.push_back(f[0].pull.ms / f[2].pull.ms);
        series[4].ratios.push_back(f[1].push.ms / f[3].push.ms);
        series[5].ratios.push_back(f[1].pull.ms / f[3].pull.ms);
    }
    bool ok = true;
    for (const Series &s : series) {
        const Spread x = spread(s.ratios);
        const bool within = x.median <= s.limit;
        ok = ok && within;
        std::printf("%-26s median %.2f (range %.2f-%.2f over %d rounds; target at most %.1f) %s\n", s.name, x.median,
                    x.low, x.high, rounds, s.limit, within ? "ok" : "OVER");
    }
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    co_return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("VK_BENCH_NO_TRACE"))
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(installTrace));
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    return vk::bench::runInEventLoop(app, [rounds] { return benchMain(rounds); });
}
