// Start-up of the real program (varno_kelto with its data/ folder) to the dashboard's
// first frame with a saved sign-in, against a minimal Qt Widgets program to its first
// frame; fresh processes in interleaved rounds, pinned to the same CPUs. See README.md.
#include "app/database/db_helper.h"
#include "app/services/deployment_settings.h"
#include "app/utils/sync_ids.h"
#include "platform/memory_preference_store.h"
#include "tests/fakes/fake_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace vk;

namespace {

constexpr qint64 kUser = 1;
const QString kDbName = QStringLiteral("varno_kelto.db");

void wait(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    [](QCoro::Task<void> t, bool &d, QEventLoop &l) -> QCoro::Task<void> {
        co_await std::move(t);
        d = true;
        l.quit();
    }(std::move(task), done, loop);
    if (!done)
        loop.exec();
}

void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sql failed: %s\n%s\n", error ? error : "?", sql);
        std::exit(3);
    }
}

// The ledger of one signed-in user: `parties` parties, the default categories and
// `entries` entries, every row already synchronised.
void prepareLedger(const QString &dir, int parties, int entries)
{
    {
        auto prefs = std::make_shared<MemoryPreferenceStore>();
        DBHelper db(DBHelperOptions{.candidateDirs = [dir] { return QStringList{dir}; },
                                    .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                                    .preferences = prefs});
        UserModel user;
        user.id = kUser;
        user.email = QStringLiteral("owner@example.com");
        user.name = QStringLiteral("Owner");
        wait([](DBHelper &d, UserModel u) -> QCoro::Task<void> {
            co_await d.database();
            co_await d.insertUser(std::move(u));
            co_await d.getCategories(kUser); // the default categories
        }(db, user));
    }
    sqlite3 *raw = nullptr;
    sqlite3_open(QDir(dir).filePath(kDbName).toUtf8().constData(), &raw);
    exec(raw, "BEGIN");
    exec(raw, "UPDATE categories SET sync_status = 'synced'");
    sqlite3_stmt *p = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO parties (id, uuid, user_id, name, currency_id, archive, phone, created_at, updated_at, "
                       "device_id, sync_status) VALUES (?, ?, 1, ?, 16, 0, ?, '2025-01-01 10:00:00.000', "
                       "'2025-01-01T04:00:00.000Z', 'bench', 'synced')",
                       -1, &p, nullptr);
    for (int i = 1; i <= parties; ++i) {
        const QByteArray uuid = newUuid().toUtf8();
        const QByteArray name = QStringLiteral("Party %1").arg(i, 4, 10, QLatin1Char('0')).toUtf8();
        const QByteArray phone = QStringLiteral("+880 17%1").arg(i, 8, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_int64(p, 1, i);
        sqlite3_bind_text(p, 2, uuid.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(p, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(p, 4, phone.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(p);
        sqlite3_reset(p);
    }
    sqlite3_finalize(p);
    sqlite3_stmt *t = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO transactions (id, uuid, user_id, party_id, date_str, trans_datetime, credit, debit, note, "
                       "created_at, updated_at, device_id, sync_status) VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, "
                       "'2025-01-01 10:00:00.000', '2025-01-01T04:00:00.000Z', 'bench', 'synced')",
                       -1, &t, nullptr);
    for (int i = 1; i <= entries; ++i) {
        const QByteArray uuid = newUuid().toUtf8();
        const int day = 1 + i % 28, month = 1 + (i / 28) % 12;
        const QByteArray date =
            QStringLiteral("%1/%2/2025").arg(day, 2, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0')).toUtf8();
        const QByteArray at = QStringLiteral("2025-%1-%2 %3:00:00")
                                  .arg(month, 2, 10, QLatin1Char('0'))
                                  .arg(day, 2, 10, QLatin1Char('0'))
                                  .arg(i % 24, 2, 10, QLatin1Char('0'))
                                  .toUtf8();
        sqlite3_bind_int64(t, 1, i);
        sqlite3_bind_text(t, 2, uuid.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(t, 3, 1 + i % parties);
        sqlite3_bind_text(t, 4, date.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(t, 5, at.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(t, 6, i % 2 ? 125.5 : 0);
        sqlite3_bind_double(t, 7, i % 2 ? 0 : 80.25);
        sqlite3_bind_text(t, 8, "bench entry", -1, SQLITE_STATIC);
        sqlite3_step(t);
        sqlite3_reset(t);
    }
    sqlite3_finalize(t);
    exec(raw, "COMMIT");
    sqlite3_close(raw);
}

// The same ledger with only its first `entries` entries.
void shrinkLedger(const QString &from, const QString &to, int entries)
{
    QFile::copy(QDir(from).filePath(kDbName), QDir(to).filePath(kDbName));
    sqlite3 *raw = nullptr;
    sqlite3_open(QDir(to).filePath(kDbName).toUtf8().constData(), &raw);
    exec(raw, QByteArray("DELETE FROM transactions WHERE id > " + QByteArray::number(entries)).constData());
    exec(raw, "VACUUM");
    sqlite3_close(raw);
}

QStringList columnsOf(sqlite3 *db, const QByteArray &schema, const QByteArray &table)
{
    QStringList names;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, QByteArray("PRAGMA " + schema + ".table_info(" + table + ")").constData(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        names.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 1))));
    sqlite3_finalize(s);
    return names;
}

// The server holds what the device holds of the account (user, categories, parties),
// so a synchronisation run at start finds nothing to push, merge or reconcile.
void mirrorToServer(const QString &serverDb, const QString &ledgerDir)
{
    sqlite3 *raw = nullptr;
    sqlite3_open(serverDb.toUtf8().constData(), &raw);
    exec(raw, QByteArray("ATTACH '" + QDir(ledgerDir).filePath(kDbName).toUtf8() + "' AS device").constData());
    for (const QByteArray &table : {QByteArray("users"), QByteArray("categories"), QByteArray("parties")}) {
        const QStringList server = columnsOf(raw, "main", table);
        QStringList shared;
        for (const QString &c : columnsOf(raw, "device", table))
            if (server.contains(c))
                shared.append(c);
        const QByteArray list = shared.join(QStringLiteral(", ")).toUtf8();
        exec(raw, QByteArray("INSERT INTO main." + table + " (" + list + ") SELECT " + list + " FROM device." + table)
                      .constData());
    }
    exec(raw, "DETACH device");
    sqlite3_close(raw);
}

std::optional<QList<int>> parseCpus(const QString &text)
{
    QList<int> cpus;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int cpu = part.toInt(&ok);
        if (!ok || cpu < 0 || cpu >= CPU_SETSIZE)
            return std::nullopt;
        cpus.append(cpu);
    }
    if (cpus.isEmpty())
        return std::nullopt;
    return cpus;
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Frames {
    double firstMs = -1;  // first frame (the dashboard's, or the minimal window's)
    double ledgerMs = -1; // the dashboard's first frame with the ledger shown
    qint64 ledgerKb = 0;
};

struct Runner {
    QString program;
    QString deployment;
    QString root;
    QList<int> cpus;
    int runs = 0;

    // One fresh process in a fresh profile: its own working folder (holding the ledger
    // file where the program looks for it), preferences with the saved sign-in, home.
    Frames run(const QString &executable, const QString &ledgerDir, bool dashboard)
    {
        const QString dir = QDir(root).filePath(QString::number(++runs));
        QDir().mkpath(dir + QStringLiteral("/databases"));
        QDir().mkpath(dir + QStringLiteral("/config/VarnoKelto/varno_kelto"));
        QDir().mkpath(dir + QStringLiteral("/home"));
        if (!ledgerDir.isEmpty())
            QFile::copy(QDir(ledgerDir).filePath(kDbName), dir + QStringLiteral("/databases/") + kDbName);
        QFile prefs(dir + QStringLiteral("/config/VarnoKelto/varno_kelto/preferences.json"));
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("{\"saved_user_id\": 1}\n");
        prefs.close();
        const QString report = dir + QStringLiteral("/frames.txt");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
        env.insert(QStringLiteral("VK_DEPLOYMENT_SETTINGS"), deployment);
        env.insert(QStringLiteral("VK_FIRST_FRAME_REPORT"), report);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir);
        process.setProgram(executable);
        process.setStandardOutputFile(dir + QStringLiteral("/out.log"));
        process.setStandardErrorFile(dir + QStringLiteral("/err.log"));
        const QList<int> cpuList = cpus;
        process.setChildProcessModifier([cpuList] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : cpuList)
                CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        });
        const qint64 start = nowNs();
        process.start();
        if (QFile started(dir + QStringLiteral("/started.txt")); started.open(QIODevice::WriteOnly))
            started.write(QByteArray::number(start) + '\n');

        Frames out;
        const QByteArray wanted = dashboard ? "ledger-frame " : "frame ";
        const qint64 deadline = start + 60'000'000'000LL;
        while (nowNs() < deadline) {
            QFile file(report);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray text = file.readAll();
                for (const QByteArray &line : text.split('\n')) {
                    const QList<QByteArray> f = line.split(' ');
                    if (f.size() < 3)
                        continue;
                    const double ms = double(f[1].toLongLong() - start) / 1e6;
                    if (f[0] == "frame" || f[0] == "dashboard-frame")
                        out.firstMs = ms;
                    if (f[0] == "ledger-frame") {
                        out.ledgerMs = ms;
                        out.ledgerKb = f[2].toLongLong();
                    }
                }
                if (text.contains(wanted))
                    break;
            }
            if (process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(2);
        }
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
        return out;
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void printStat(const char *what, const std::vector<double> &v, const char *unit)
{
    std::printf("%-44s median %7.2f%s  range %.2f–%.2f\n", what, median(v), unit, *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QCoreApplication app(argc, argv);
    int rounds = 9;
    bool keep = false;
    QList<int> cpus{1};
    QString program = QString::fromUtf8(VK_BENCH_PROGRAM);
    QString minimal = QString::fromUtf8(VK_BENCH_MINIMAL);
    QString baseline;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool value = i + 1 < args.size();
        if (args[i] == u"--rounds" && value)
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == u"--cpus" && value) {
            const auto parsed = parseCpus(args[++i]);
            if (!parsed) {
                std::fprintf(stderr, "--cpus takes a list such as 2 or 2,3\n");
                return 2;
            }
            cpus = *parsed;
        } else if (args[i] == u"--keep")
            keep = true;
        else if (args[i] == u"--program" && value)
            program = args[++i];
        else if (args[i] == u"--minimal" && value)
            minimal = args[++i];
        else if (args[i] == u"--baseline" && value)
            baseline = args[++i];
        else {
            std::fprintf(stderr, "usage: dashboard_startup_bench [--rounds N] [--cpus 2[,3...]] [--program PATH] "
                                 "[--minimal PATH] [--baseline PATH] [--keep]\n");
            return 2;
        }
    }

    QTemporaryDir work;
    work.setAutoRemove(!keep);
    if (keep)
        std::printf("ledgers, server and every run's folder and logs: %s\n", qPrintable(work.path()));
    const QString big = work.filePath(QStringLiteral("ledger-100k"));
    const QString small = work.filePath(QStringLiteral("ledger-10k"));
    QDir().mkpath(big);
    QDir().mkpath(small);
    std::printf("preparing ledgers...\n");
    prepareLedger(big, 1000, 100000);
    shrinkLedger(big, small, 10000);

    // The server's threads are not pinned: only the programs measured are.
    const QString serverDb = work.filePath(QStringLiteral("server.db"));
    test::FakeServer server(test::FakeServerOptions{.databasePath = serverDb});
    mirrorToServer(serverDb, big);
    // The entries are left off the server: each start's synchronisation would download
    // them whole. An unanswered read is never taken for an empty table, so nothing local
    // is reconciled away.
    server.addFault(QStringLiteral("GetConditionRows"), QStringLiteral("transactions"),
                    test::FakeFault::failed(QStringLiteral("entries are not served in this benchmark")));
    QString error;
    auto settings = DeploymentSettings::load(QString::fromUtf8(VK_BENCH_DEPLOYMENT), &error);
    if (!settings) {
        std::fprintf(stderr, "cannot read %s: %s\n", VK_BENCH_DEPLOYMENT, qPrintable(error));
        return 2;
    }
    const DeploymentSettings here = server.deploymentSettings();
    settings->serverEndpoint = here.serverEndpoint;
    settings->apiKey = here.apiKey;
    settings->remoteConfigUrl = here.remoteConfigUrl;
    const QString deployment = work.filePath(QStringLiteral("deployment.json"));
    {
        QFile file(deployment);
        if (!file.open(QIODevice::WriteOnly) || file.write(settings->toJson()) < 0)
            return 2;
    }

    Runner runner{program, deployment, work.filePath(QStringLiteral("runs")), cpus};
    QStringList cpuNames;
    for (int c : cpus)
        cpuNames.append(QString::number(c));
    std::printf("%d rounds on CPU %s\n", rounds, qPrintable(cpuNames.join(QLatin1Char(','))));

    std::vector<double> minimalMs, bigMs, smallMs, bigLedgerMs, smallLedgerMs, vsMinimal, vsSmall, ledgerVsMinimal,
        rssMb, baseMs, baseVsMinimal, newVsBase;
    for (int r = 0; r < rounds; ++r) {
        // Alternate the order so no side always runs first on a warm cache.
        Frames m, b, s, o;
        if (r % 2 == 0) {
            m = runner.run(minimal, {}, false);
            if (!baseline.isEmpty())
                o = runner.run(baseline, big, true);
            b = runner.run(program, big, true);
            s = runner.run(program, small, true);
        } else {
            s = runner.run(program, small, true);
            b = runner.run(program, big, true);
            if (!baseline.isEmpty())
                o = runner.run(baseline, big, true);
            m = runner.run(minimal, {}, false);
        }
        if (!baseline.isEmpty()) {
            if (o.firstMs <= 0) {
                std::printf("round %d: the baseline did not reach its frame (logs in %s)\n", r, qPrintable(runner.root));
                work.setAutoRemove(false);
                return 2;
            }
            baseMs.push_back(o.firstMs);
            baseVsMinimal.push_back(o.firstMs / m.firstMs);
            newVsBase.push_back(b.firstMs / o.firstMs);
            std::printf("round %d: baseline 100k %.0f ms\n", r, o.firstMs);
        }
        if (m.firstMs <= 0 || b.firstMs <= 0 || s.firstMs <= 0 || b.ledgerMs <= 0 || s.ledgerMs <= 0) {
            std::printf("round %d: a program did not reach its frame (logs in %s)\n", r, qPrintable(runner.root));
            work.setAutoRemove(false);
            return 2;
        }
        minimalMs.push_back(m.firstMs);
        bigMs.push_back(b.firstMs);
        smallMs.push_back(s.firstMs);
        bigLedgerMs.push_back(b.ledgerMs);
        smallLedgerMs.push_back(s.ledgerMs);
        vsMinimal.push_back(b.firstMs / m.firstMs);
        vsSmall.push_back(b.firstMs / s.firstMs);
        ledgerVsMinimal.push_back(b.ledgerMs / m.firstMs);
        rssMb.push_back(double(b.ledgerKb) / 1024.0);
        std::printf("round %d: minimal %.0f ms | dashboard 10k %.0f ms (ledger %.0f) | 100k %.0f ms (ledger %.0f, %.0f MB)\n",
                    r, m.firstMs, s.firstMs, s.ledgerMs, b.firstMs, b.ledgerMs, rssMb.back());
    }
    printStat("minimal window, first frame", minimalMs, " ms");
    printStat("dashboard 10k, first frame", smallMs, " ms");
    printStat("dashboard 100k, first frame", bigMs, " ms");
    printStat("dashboard 10k, ledger shown", smallLedgerMs, " ms");
    printStat("dashboard 100k, ledger shown", bigLedgerMs, " ms");
    printStat("dashboard(100k) / minimal window", vsMinimal, "x");
    printStat("dashboard(100k) / dashboard(10k)", vsSmall, "x");
    printStat("ledger shown(100k) / minimal window", ledgerVsMinimal, "x");
    printStat("resident memory, 100k shown", rssMb, " MB");
    if (!baseMs.empty()) {
        printStat("baseline 100k, first frame", baseMs, " ms");
        printStat("baseline(100k) / minimal window", baseVsMinimal, "x");
        printStat("dashboard(100k) / baseline(100k)", newVsBase, "x");
    }
    const double a = median(vsMinimal), c = median(vsSmall);
    std::printf("targets: dashboard(100k) / minimal <= 3: %s; dashboard(100k) / dashboard(10k) <= 1.2: %s\n",
                a <= 3.0 ? "met" : "missed", c <= 1.2 ? "met" : "missed");
    return a <= 3.0 && c <= 1.2 ? 0 : 1;
}
