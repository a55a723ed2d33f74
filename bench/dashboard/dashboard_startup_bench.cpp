// Start-up of the real program (varno_kelto with its data/ folder) with a saved sign-in
// and a ledger of 100,000 entries: the window's first frame (the splash) and the
// dashboard's, against a bare Qt window (a QLabel) to its first frame; offscreen and
// on an X server (Xvfb), with the server answering at once, answering after 100 ms and
// refusing connections; fresh processes in interleaved rounds, pinned to the same
// CPUs. See README.md.
#include "app/database/db_helper.h"
#include "app/services/deployment_settings.h"
#include "app/utils/sync_ids.h"
#include "platform/memory_preference_store.h"
#include "bench/support/bench_main.h"
#include "tests/fakes/fake_server.h"
#include "tools/support/settle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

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
        settle([](DBHelper &d, UserModel u) -> QCoro::Task<void> {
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
    double windowMs = -1; // the window's first frame (the splash; the QLabel's only frame)
    double dashboardMs = -1;
    double ledgerMs = -1; // the dashboard's first frame with the ledger shown
    qint64 ledgerKb = 0;
};

// Where a process draws: offscreen, or on the X server of that display.
struct Screen {
    QString name;
    QString display; // empty: offscreen
};

struct Runner {
    QString root;
    QList<int> cpus;
    int runs = 0;

    // One fresh process in a fresh profile: its own working folder (holding the ledger
    // file where the program looks for it), preferences with the saved sign-in, home.
    Frames run(const QString &executable, const QString &ledgerDir, const Screen &screen, const QString &deployment)
    {
        const QString dir = QDir(root).filePath(QString::number(++runs));
        QDir().mkpath(dir + QStringLiteral("/databases"));
        QDir().mkpath(dir + QStringLiteral("/data/VarnoKelto/varno_kelto"));
        QDir().mkpath(dir + QStringLiteral("/config/VarnoKelto/varno_kelto"));
        QDir().mkpath(dir + QStringLiteral("/home"));
        // The ledger where this build looks (the data folder) and where an earlier build
        // given as --baseline looks (databases/ of the working folder); with both there,
        // this build opens its own and moves nothing inside the timed start.
        if (!ledgerDir.isEmpty()) {
            QFile::copy(QDir(ledgerDir).filePath(kDbName), dir + QStringLiteral("/databases/") + kDbName);
            QFile::copy(QDir(ledgerDir).filePath(kDbName),
                        dir + QStringLiteral("/data/VarnoKelto/varno_kelto/") + kDbName);
        }
        QFile prefs(dir + QStringLiteral("/config/VarnoKelto/varno_kelto/preferences.json"));
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("{\"saved_user_id\": 1}\n");
        prefs.close();
        const QString report = dir + QStringLiteral("/frames.txt");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
        if (!deployment.isEmpty())
            env.insert(QStringLiteral("VK_DEPLOYMENT_SETTINGS"), deployment);
        env.insert(QStringLiteral("VK_FIRST_FRAME_REPORT"), report);
        if (screen.display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), screen.display);
        }

        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir);
        process.setProgram(executable);
        process.setStandardOutputFile(dir + QStringLiteral("/out.log"));
        process.setStandardErrorFile(dir + QStringLiteral("/err.log"));
        const QList<int> cpuList = cpus;
        process.setChildProcessModifier([cpuList] { vk::bench::pinToCpus(cpuList); });
        const qint64 start = nowNs();
        process.start();

        Frames out;
        const QByteArray wanted = ledgerDir.isEmpty() ? "frame " : "ledger-frame ";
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
                    if (f[0] == "frame" || f[0] == "window-frame")
                        out.windowMs = ms;
                    if (f[0] == "dashboard-frame")
                        out.dashboardMs = ms;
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

// An X server of its own for the runs that draw on one; stopped with the bench.
struct XServer {
    QProcess process;
    QString display;

    bool start()
    {
        for (int n = 87; n < 120; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            process.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                                    QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                                                    QStringLiteral("tcp"), QStringLiteral("-noreset")});
            for (int i = 0; i < 500 && process.state() != QProcess::NotRunning; ++i) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    display = QStringLiteral(":%1").arg(n);
                    return true;
                }
                QThread::msleep(10);
            }
            process.kill();
            process.waitForFinished(2000);
        }
        return false;
    }
    ~XServer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(3000);
        }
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


// Deployment settings that send every request of the program to `endpoint`.
QString writeDeployment(const QString &path, const QString &endpoint, const QString &configUrl, const QString &apiKey)
{
    QString error;
    auto settings = DeploymentSettings::load(QString::fromUtf8(VK_BENCH_DEPLOYMENT), &error);
    if (!settings) {
        std::fprintf(stderr, "cannot read %s: %s\n", VK_BENCH_DEPLOYMENT, qPrintable(error));
        std::exit(2);
    }
    settings->serverEndpoint = endpoint;
    settings->apiKey = apiKey;
    settings->remoteConfigUrl = configUrl;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(settings->toJson()) < 0)
        std::exit(2);
    return path;
}

// A loopback server that holds the account's user, categories and parties.
std::unique_ptr<test::FakeServer> accountServer(const QString &serverDb, const QString &ledgerDir)
{
    auto server = std::make_unique<test::FakeServer>(test::FakeServerOptions{.databasePath = serverDb});
    mirrorToServer(serverDb, ledgerDir);
    // The entries are left off the server: each start's synchronisation would download
    // them whole. An unanswered read is never taken for an empty table, so nothing local
    // is reconciled away.
    server->addFault(QStringLiteral("GetConditionRows"), QStringLiteral("transactions"),
                     test::FakeFault::failed(QStringLiteral("entries are not served in this benchmark")));
    return server;
}

// A loopback port that nothing listens on: every connection is refused.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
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
        std::printf("ledger, servers and every run's folder and logs: %s\n", qPrintable(work.path()));
    const QString big = work.filePath(QStringLiteral("ledger-100k"));
    QDir().mkpath(big);
    std::printf("preparing the ledger...\n");
    prepareLedger(big, 1000, 100000);

    // The servers' threads are not pinned: only the programs measured are.
    auto prompt = accountServer(work.filePath(QStringLiteral("server.db")), big);
    auto slow = accountServer(work.filePath(QStringLiteral("server-slow.db")), big);
    slow->addFault(QString(), QString(), test::FakeFault::delayed(std::chrono::milliseconds(100)));
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    struct Mode {
        const char *name;
        QString deployment;
    };
    const QList<Mode> modes{
        {"server at once", writeDeployment(work.filePath(QStringLiteral("prompt.json")), prompt->formApiUrl(),
                                           prompt->remoteConfigUrl(), prompt->apiKey())},
        {"server 100 ms", writeDeployment(work.filePath(QStringLiteral("slow.json")), slow->formApiUrl(),
                                          slow->remoteConfigUrl(), slow->apiKey())},
        {"server refusing", writeDeployment(work.filePath(QStringLiteral("refused.json")),
                                            refused + QStringLiteral("/varnokelto/server/server.php"),
                                            refused + QStringLiteral("/macros/exec"), prompt->apiKey())},
    };

    XServer x;
    if (!x.start()) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 2;
    }
    const QList<Screen> screens{{QStringLiteral("offscreen"), QString()}, {QStringLiteral("Xvfb"), x.display}};

    Runner runner{work.filePath(QStringLiteral("runs")), cpus};
    QStringList cpuNames;
    for (int c : cpus)
        cpuNames.append(QString::number(c));
    std::printf("%d rounds on CPU %s\n", rounds, qPrintable(cpuNames.join(QLatin1Char(','))));

    // Per screen and mode: window frame / QLabel, dashboard frame / QLabel, ledger shown.
    struct Series {
        std::vector<double> label, window, dashboard, ledger, windowRatio, dashboardRatio, rssMb;
        // With a baseline: its dashboard's first frame in the same round, and ours ÷ its.
        std::vector<double> baseDashboard, baseDashboardRatio, versusBase;
    };
    std::vector<Series> series(std::size_t(screens.size() * modes.size()));
    struct Job {
        int screen;
        int mode; // -1: the QLabel window
        bool baseline = false;
    };
    QList<Job> jobs;
    for (int sc = 0; sc < screens.size(); ++sc)
        for (int m = -1; m < modes.size(); ++m) {
            jobs.append({sc, m});
            if (m >= 0 && !baseline.isEmpty())
                jobs.append({sc, m, true});
        }
    for (int r = 0; r < rounds; ++r) {
        // Alternate the order so no side always runs first on a warm cache.
        QList<Job> order = jobs;
        if (r % 2)
            std::reverse(order.begin(), order.end());
        std::vector<double> label(std::size_t(screens.size()), -1);
        std::vector<Frames> frames(series.size()), baseFrames(series.size());
        for (const Job &job : std::as_const(order)) {
            const Screen &screen = screens[job.screen];
            if (job.mode < 0) {
                label[std::size_t(job.screen)] = runner.run(minimal, {}, screen, {}).windowMs;
                continue;
            }
            auto &into = job.baseline ? baseFrames : frames;
            into[std::size_t(job.screen * modes.size() + job.mode)] =
                runner.run(job.baseline ? baseline : program, big, screen, modes[job.mode].deployment);
        }
        std::printf("round %d:", r + 1);
        for (int sc = 0; sc < screens.size(); ++sc) {
            const double l = label[std::size_t(sc)];
            std::printf(" | %s: QLabel %.0f", qPrintable(screens[sc].name), l);
            for (int m = 0; m < modes.size(); ++m) {
                const Frames &f = frames[std::size_t(sc * modes.size() + m)];
                const Frames &b = baseFrames[std::size_t(sc * modes.size() + m)];
                if (l <= 0 || f.windowMs <= 0 || f.dashboardMs <= 0 || f.ledgerMs <= 0
                    || (!baseline.isEmpty() && b.dashboardMs <= 0)) {
                    std::printf("\na program did not reach its frames (%s, %s; logs in %s)\n", qPrintable(screens[sc].name),
                                modes[m].name, qPrintable(runner.root));
                    work.setAutoRemove(false);
                    return 2;
                }
                Series &s = series[std::size_t(sc * modes.size() + m)];
                s.label.push_back(l);
                s.window.push_back(f.windowMs);
                s.dashboard.push_back(f.dashboardMs);
                s.ledger.push_back(f.ledgerMs);
                s.windowRatio.push_back(f.windowMs / l);
                s.dashboardRatio.push_back(f.dashboardMs / l);
                s.rssMb.push_back(double(f.ledgerKb) / 1024.0);
                if (!baseline.isEmpty()) {
                    s.baseDashboard.push_back(b.dashboardMs);
                    s.baseDashboardRatio.push_back(b.dashboardMs / l);
                    s.versusBase.push_back(f.dashboardMs / b.dashboardMs);
                }
                std::printf(", %s: window %.0f dashboard %.0f ledger %.0f", modes[m].name, f.windowMs, f.dashboardMs,
                            f.ledgerMs);
            }
        }
        std::printf("\n");
    }
    bool met = true;
    for (int sc = 0; sc < screens.size(); ++sc)
        for (int m = 0; m < modes.size(); ++m) {
            const Series &s = series[std::size_t(sc * modes.size() + m)];
            std::printf("%s, %s:\n", qPrintable(screens[sc].name), modes[m].name);
            printStat("  QLabel window, first frame", s.label, " ms");
            printStat("  window's first frame (splash)", s.window, " ms");
            printStat("  dashboard's first frame", s.dashboard, " ms");
            printStat("  ledger shown", s.ledger, " ms");
            printStat("  window's first frame / QLabel", s.windowRatio, "x");
            printStat("  dashboard's first frame / QLabel", s.dashboardRatio, "x");
            printStat("  resident memory, ledger shown", s.rssMb, " MB");
            if (!baseline.isEmpty()) {
                printStat("  baseline: dashboard's first frame", s.baseDashboard, " ms");
                printStat("  baseline: dashboard's first frame / QLabel", s.baseDashboardRatio, "x");
                printStat("  dashboard's first frame / baseline's", s.versusBase, "x");
            }
            if (m == 0)
                met = met && median(s.dashboardRatio) <= 2.0;
        }
    std::printf("target: dashboard's first frame with the server answering at once <= 2x the QLabel window, "
                "offscreen and on Xvfb: %s\n",
                met ? "met" : "missed");
    return met ? 0 : 1;
}
