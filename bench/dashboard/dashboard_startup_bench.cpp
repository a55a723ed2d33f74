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
#include "bench/support/real_program.h"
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

const QString kDbName = bench::kLedgerFile;
using bench::median;
using bench::steadyNowNs;

// Times are milliseconds from just before the process was launched. A value left at -1 means that
// the frame was never reported, which main takes as a failed run.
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

// Runs one program at a time and turns its frame report into times. The counter is shared by all
// runs, so it must be one Runner for the whole benchmark to keep their folders apart.
struct Runner {
    QString root;
    QList<int> cpus;
    int runs = 0;

    // One fresh process in a fresh profile: its own working folder (holding the ledger
    // file where the program looks for it), preferences with the saved sign-in, home.
    Frames run(const QString &executable, const QString &ledgerDir, const Screen &screen, const QString &deployment)
    {
        // The counter goes up before use, so the first run gets folder 1, the second folder 2. No
        // run sees files that an earlier one left, which would make its start differ.
        const QString dir = QDir(root).filePath(QString::number(++runs));
        QDir().mkpath(dir + QStringLiteral("/databases"));
        QDir().mkpath(dir + QStringLiteral("/data/VarnoKelto/varno_kelto"));
        QDir().mkpath(dir + QStringLiteral("/config/VarnoKelto/varno_kelto"));
        QDir().mkpath(dir + QStringLiteral("/home"));
        // The ledger where this build looks (the data folder) and where an earlier build
        // given as --baseline looks (databases/ of the working folder); with both there,
        // this build opens its own and moves nothing inside the timed start.
        if (!ledgerDir.isEmpty()) {
            // QFile::copy neither creates folders nor overwrites a file, so it depends on the
            // mkpath calls above and on the run's folder being new. Copying happens before the
            // clock starts.
            QFile::copy(QDir(ledgerDir).filePath(kDbName), dir + QStringLiteral("/databases/") + kDbName);
            QFile::copy(QDir(ledgerDir).filePath(kDbName),
                        dir + QStringLiteral("/data/VarnoKelto/varno_kelto/") + kDbName);
        }
        QFile prefs(dir + QStringLiteral("/config/VarnoKelto/varno_kelto/preferences.json"));
        // Written before the launch, so that the program finds the saved user id at its first look
        // at the preferences.
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("{\"saved_user_id\": 1}\n");
        prefs.close();
        const QString report = dir + QStringLiteral("/frames.txt");

        // Starts from the caller's environment and then replaces single variables. Qt's standard
        // paths on Linux follow the XDG variables, so these must match the data and config folders
        // filled above; otherwise the program would use the caller's own profile.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
        // The QLabel run passes no deployment, and the variable then stays as inherited.
        if (!deployment.isEmpty())
            env.insert(QStringLiteral("VK_DEPLOYMENT_SETTINGS"), deployment);
        // The child writes its frame times to this file, and the loop below polls it; the two
        // processes share no other channel.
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
        // A local copy lets the lambda hold the list by value. The modifier runs in the child
        // between fork and exec, so the pinning covers the program from its start and leaves this
        // process alone.
        const QList<int> cpuList = cpus;
        process.setChildProcessModifier([cpuList] { vk::bench::pinToCpus(cpuList); });
        // Taken before start(), so the cost of creating the process counts. The report's stamps
        // are subtracted from this value, which works only if the program reads the same steady
        // clock in nanoseconds.
        const qint64 start = steadyNowNs();
        process.start();

        Frames out;
        // The QLabel window shows no ledger, so its run ends at its first frame, while the others
        // go on until the ledger is shown. All the other frames are picked up on the way.
        const QByteArray wanted = ledgerDir.isEmpty() ? "frame " : "ledger-frame ";
        // 60 seconds in nanoseconds. When it passes, the frames found so far are returned and the
        // missing ones stay at -1.
        const qint64 deadline = start + 60'000'000'000LL;
        while (steadyNowNs() < deadline) {
            QFile file(report);
            if (file.open(QIODevice::ReadOnly)) {
                // The whole report is read anew on each pass, so lines already seen are parsed
                // again and give the same values. If a name occurs twice, the later line wins.
                const QByteArray text = file.readAll();
                for (const QByteArray &line : text.split('\n')) {
                    const QList<QByteArray> f = line.split(' ');
                    // Lines are a name, a stamp and a number, split by spaces. This also drops the
                    // empty piece that split leaves after the last newline.
                    if (f.size() < 3)
                        continue;
                    // With a start of 2,000,000 ns, the line "dashboard-frame 152000000 0" gives
                    // 150 ms.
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
            // The pause only delays noticing the end of a run by about 2 ms; it does not blur the
            // figures, because the stamps come from the program itself.
            QThread::msleep(2);
        }
        // The process is asked to quit and killed if it has not done so within 5 seconds. Waiting
        // here keeps it from competing with the next run for the same CPUs.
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

void printStat(const char *what, const std::vector<double> &v, const char *unit)
{
    // The vector must not be empty, since the smallest and largest elements are dereferenced. At
    // least one round and the check of each run's frames ensure that, and the baseline series are
    // printed only when a baseline was given.
    std::printf("%-44s median %7.2f%s  range %.2f–%.2f\n", what, median(v), unit, *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
}


// Deployment settings that send every request of the program to `endpoint`.
QString writeDeployment(const QString &path, const QString &endpoint, const QString &configUrl, const QString &apiKey)
{
    QString error;
    // The bench's own settings file serves as a template: the three fields set below are replaced
    // and the others keep its values. A failure ends the program with 2, the code used for setup
    // errors, and not 1, which means a missed target.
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
    // Handing the path back lets the call stand directly in the list of modes.
    return path;
}

// A loopback server that holds the account's user, categories and parties.
std::unique_ptr<test::FakeServer> accountServer(const QString &serverDb, const QString &ledgerDir)
{
    auto server = std::make_unique<test::FakeServer>(test::FakeServerOptions{.databasePath = serverDb});
    bench::mirrorToServer(serverDb, ledgerDir, {"users", "categories", "parties"});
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
    // Port 0 makes the system pick a free port. The number has to be read before close(), after
    // which serverPort() returns 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

int main(int argc, char **argv)
{
    // Without buffering, progress appears at once even when the output goes to a pipe or a file.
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
        // An option that needs a value but stands last matches none of the branches below and ends
        // in the usage message.
        const bool value = i + 1 < args.size();
        // toInt() gives 0 for text that is not a number, and the lower bound turns that into one
        // round.
        if (args[i] == u"--rounds" && value)
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == u"--cpus" && value) {
            const auto parsed = bench::parseCpus(args[++i]);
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
    bench::prepareSignedInLedger(big, 1000, 100000);

    // The servers' threads are not pinned: only the programs measured are.
    auto prompt = accountServer(work.filePath(QStringLiteral("server.db")), big);
    // Each server has its own database file, so what a program changes on one cannot alter the
    // starts measured against the other.
    auto slow = accountServer(work.filePath(QStringLiteral("server-slow.db")), big);
    slow->addFault(QString(), QString(), test::FakeFault::delayed(std::chrono::milliseconds(100)));
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    struct Mode {
        const char *name;
        QString deployment;
    };
    // The server that answers at once must stay first, because the target at the end is judged on
    // mode index 0.
    const QList<Mode> modes{
        {"server at once", writeDeployment(work.filePath(QStringLiteral("prompt.json")), prompt->formApiUrl(),
                                           prompt->remoteConfigUrl(), prompt->apiKey())},
        {"server 100 ms", writeDeployment(work.filePath(QStringLiteral("slow.json")), slow->formApiUrl(),
                                          slow->remoteConfigUrl(), slow->apiKey())},
        {"server refusing", writeDeployment(work.filePath(QStringLiteral("refused.json")),
                                            refused + QStringLiteral("/varnokelto/server/server.php"),
                                            refused + QStringLiteral("/macros/exec"), prompt->apiKey())},
    };

    // Started once, ahead of all rounds, so its own start-up is in no measurement. It has to live
    // until the last run, since every Xvfb run draws on its display.
    bench::XServer x;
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
        // A round adds one value to each of these vectors, so the same index means the same round
        // in all of them.
        std::vector<double> label, window, dashboard, ledger, windowRatio, dashboardRatio, rssMb;
        // With a baseline: its dashboard's first frame in the same round, and ours ÷ its.
        std::vector<double> baseDashboard, baseDashboardRatio, versusBase;
    };
    // One flat list indexed by screen * modes + mode. With 2 screens and 3 modes it has 6 entries,
    // and Xvfb (1) with the refusing server (2) is 1 * 3 + 2 = 5. The frames of a round use the
    // same index.
    std::vector<Series> series(std::size_t(screens.size() * modes.size()));
    struct Job {
        int screen;
        int mode; // -1: the QLabel window
        bool baseline = false;
    };
    // Each screen gets the QLabel and three modes, 8 jobs in all; a baseline adds three more per
    // screen, which makes 14. The QLabel is run once per screen and round and serves as the
    // divisor for all its modes.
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
        // Made anew for each round, so a failed run shows as -1 instead of an older round's value.
        // The results are gathered first and evaluated after the loop because in reversed rounds
        // the QLabel runs after the programs that are divided by it.
        std::vector<double> label(std::size_t(screens.size()), -1);
        std::vector<Frames> frames(series.size()), baseFrames(series.size());
        for (const Job &job : std::as_const(order)) {
            const Screen &screen = screens[job.screen];
            if (job.mode < 0) {
                // The empty ledger folder is also what tells run() to stop at the first frame.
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
                // One missing frame ends the whole benchmark rather than skipping the round, which
                // would leave the medians on fewer samples. The check also keeps the divisions
                // below from a zero or negative time.
                if (l <= 0 || f.windowMs <= 0 || f.dashboardMs <= 0 || f.ledgerMs <= 0
                    || (!baseline.isEmpty() && b.dashboardMs <= 0)) {
                    std::printf("\na program did not reach its frames (%s, %s; logs in %s)\n", qPrintable(screens[sc].name),
                                modes[m].name, qPrintable(runner.root));
                    // The message above points to the logs in this folder, so it has to outlive
                    // the program even without --keep.
                    work.setAutoRemove(false);
                    return 2;
                }
                Series &s = series[std::size_t(sc * modes.size() + m)];
                s.label.push_back(l);
                s.window.push_back(f.windowMs);
                s.dashboard.push_back(f.dashboardMs);
                s.ledger.push_back(f.ledgerMs);
                // Ratios are formed within a round, where both programs met similar machine load,
                // and the median is taken over the ratios. For example, 180 ms against a QLabel of
                // 100 ms counts as 1.8.
                s.windowRatio.push_back(f.windowMs / l);
                s.dashboardRatio.push_back(f.dashboardMs / l);
                // The report gives kilobytes, so 204800 becomes 200 MB.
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
            // Only the mode with the prompt server decides, and it must pass on both screens.
            // Dashboard ratios of 1.8, 1.9 and 2.4 have the median 1.9 and pass, although one
            // round was above 2.
            if (m == 0)
                met = met && median(s.dashboardRatio) <= 2.0;
        }
    std::printf("target: dashboard's first frame with the server answering at once <= 2x the QLabel window, "
                "offscreen and on Xvfb: %s\n",
                met ? "met" : "missed");
    // Scripts can tell the outcomes apart: 0 for a target met, 1 for one missed, and 2 from the
    // earlier exits, where no verdict was reached.
    return met ? 0 : 1;
}
