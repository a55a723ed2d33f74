// One entry saved through the editor's Save in the real program (varno_kelto on an X
// server of its own, signed in against the loopback fake server) at 1,000 and at
// 100,000 entries: the CPU of the whole process from the press until it is idle again
// (the debounced synchronisation run included), the time until the dashboard has drawn
// the saved entry, and the longest UI-thread stall; interleaved rounds, every program
// pinned to the same CPU. See README.md.
#include "bench/support/bench_main.h"
#include "bench/support/real_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace vk;
using namespace vk::bench;

namespace {

// Run time of every thread of a process (ns), followed through samples: a thread that
// ends keeps what it was last seen with.
struct CpuMeter {
    qint64 pid = 0;
    QHash<QString, qint64> start{}, last{};

    QHash<QString, qint64> read() const
    {
        QHash<QString, qint64> out;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile f(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
            if (f.open(QIODevice::ReadOnly))
                out.insert(tid, f.readAll().split(' ').value(0).toLongLong());
        }
        return out;
    }
    void begin() { start = last = read(); }
    // Takes a sample; answers the run time since begin().
    qint64 sample()
    {
        const QHash<QString, qint64> now = read();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            last.insert(it.key(), it.value());
        qint64 total = 0;
        for (auto it = last.cbegin(); it != last.cend(); ++it)
            total += it.value() - start.value(it.key(), 0);
        return total;
    }
};

// One program with its own X server, profile and ledger, driven with xdotool.
struct Session {
    QString name;
    QString dir, frames, probe, errLog;
    XServer x;
    QProcess process;

    bool start(const QString &program, const QString &ledgerDir, const QString &deployment, const QList<int> &cpus,
               bool stallWatch)
    {
        if (!x.start())
            return false;
        // The ledger goes where the program opens it: the profile's data folder.
        const QString ledgerHome = dir + QStringLiteral("/data/VarnoKelto/varno_kelto/");
        QDir().mkpath(ledgerHome);
        QDir().mkpath(dir + QStringLiteral("/config/VarnoKelto/varno_kelto"));
        QDir().mkpath(dir + QStringLiteral("/home"));
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(ledgerHome + kLedgerFile + QLatin1String(suffix));
        QFile::copy(QDir(ledgerDir).filePath(kLedgerFile), ledgerHome + kLedgerFile);
        QFile prefs(dir + QStringLiteral("/config/VarnoKelto/varno_kelto/preferences.json"));
        if (prefs.open(QIODevice::WriteOnly))
            prefs.write("{\"saved_user_id\": 1}\n");
        prefs.close();
        frames = dir + QStringLiteral("/frames.txt");
        probe = dir + QStringLiteral("/probe.txt");
        errLog = dir + QStringLiteral("/err.log");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
        env.insert(QStringLiteral("VK_DEPLOYMENT_SETTINGS"), deployment);
        env.insert(QStringLiteral("VK_FIRST_FRAME_REPORT"), frames);
        env.insert(QStringLiteral("VK_UI_PROBE"), probe);
        if (stallWatch)
            env.insert(QStringLiteral("VK_UI_STALL_WATCH"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.display);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir);
        process.setProgram(program);
        process.setStandardOutputFile(dir + QStringLiteral("/out.log"));
        process.setStandardErrorFile(errLog);
        process.setChildProcessModifier([cpus] { vk::bench::pinToCpus(cpus); });
        process.start();
        if (!waitFor([this] { return readAll(frames).contains("ledger-frame "); }, 90'000))
            return false;
        // Its window takes the keyboard; there is no window manager to give it.
        const QByteArray wid = xdo({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--name"), QStringLiteral("^varno_kelto$")})
                                   .split('\n')
                                   .value(0);
        if (wid.isEmpty())
            return false;
        xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(wid)});
        xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(wid)});
        // The start's synchronisation run ends before anything is measured.
        return waitFor([this] { return runsEnded() >= 1; }, 60'000) && settle();
    }

    ~Session()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(3000);
        }
    }

    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    template <class F>
    bool waitFor(F done, int ms)
    {
        const qint64 end = steadyNowNs() + qint64(ms) * 1'000'000;
        while (steadyNowNs() < end) {
            if (done())
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(5);
        }
        return false;
    }
    // Runs xdotool on this program's X server; answers what it printed.
    QByteArray xdo(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x.display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return p.readAllStandardOutput().trimmed();
    }
    QByteArray focus() const
    {
        for (const QByteArray &line : readAll(probe).split('\n'))
            if (line.startsWith("focus="))
                return line.mid(6);
        return {};
    }
    // Presses a key and waits (at most 1.5 s) for the focus to move.
    void pressAndWait(const QString &key)
    {
        const QByteArray before = focus();
        xdo({QStringLiteral("key"), key});
        waitFor([&] { return focus() != before; }, 1500);
    }
    bool tabTo(const QByteArray &name)
    {
        for (int i = 0; i < 80; ++i) {
            if (focus() == name)
                return true;
            pressAndWait(QStringLiteral("Tab"));
        }
        return false;
    }
    // The synchronisation runs that have ended so far.
    int runsEnded() const
    {
        const QByteArray log = readAll(errLog);
        return log.count("[Sync] Sync completed successfully for userId=") + log.count("[Sync] Sync not completed for userId=")
               + log.count("[Sync] Exception during sync:");
    }
    // Waits until the process has used under 5 ms of CPU over 500 ms; answers false
    // when that never happens within 30 s. The bench's own probe (the focus it reads,
    // written every 100 ms) and the window's event filters cost some 2 ms of that while
    // the program is otherwise idle, at either size.
    bool settle(CpuMeter *meter = nullptr, qint64 *busyUntil = nullptr)
    {
        CpuMeter own{process.processId()};
        CpuMeter &m = meter ? *meter : own;
        if (!meter)
            m.begin();
        qint64 used = m.sample();
        qint64 quietSince = steadyNowNs();
        qint64 quietFrom = used;
        const qint64 end = quietSince + 30'000'000'000LL;
        while (steadyNowNs() < end) {
            QThread::msleep(25);
            used = m.sample();
            if (used - quietFrom > 5'000'000) {
                quietSince = steadyNowNs();
                quietFrom = used;
            } else if (steadyNowNs() - quietSince > 500'000'000) {
                if (busyUntil)
                    *busyUntil = quietFrom;
                return true;
            }
        }
        return false;
    }
    // Opens the editor for money received, with an amount and the first party, and
    // puts the focus on Save.
    bool prepareEntry(int amount)
    {
        if (!tabTo("fabButton"))
            return false;
        pressAndWait(QStringLiteral("space"));
        if (focus() != "fab_add_party")
            return false;
        pressAndWait(QStringLiteral("Tab"));
        if (focus() != "fab_received")
            return false;
        pressAndWait(QStringLiteral("space"));
        if (!waitFor([this] { return focus() == "amountField"; }, 5000))
            return false;
        for (const QChar digit : QString::number(amount))
            xdo({QStringLiteral("key"), QString(digit)});
        pressAndWait(QStringLiteral("Tab"));
        if (focus() != "partyCombo")
            return false;
        xdo({QStringLiteral("key"), QStringLiteral("Down")});
        return tabTo("saveButton");
    }

    struct Save {
        double cpuMs = -1;   // the whole process, from the press until idle
        double shownMs = -1; // the press to the dashboard's frame with the entry
        double stallMs = -1; // the longest gap of the UI thread (stall-watched runs only)
    };
    std::optional<Save> save(bool stallWatch)
    {
        const int runsBefore = runsEnded();
        CpuMeter meter{process.processId()};
        meter.begin();
        const qint64 pressed = steadyNowNs();
        xdo({QStringLiteral("key"), QStringLiteral("space")});
        Save out;
        const auto lineAfter = [&](const QByteArray &what, int field) -> std::optional<qint64> {
            for (const QByteArray &line : readAll(frames).split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.size() >= 3 && f[0] == what && f[1].toLongLong() >= pressed)
                    return f[field].toLongLong();
            }
            return std::nullopt;
        };
        if (!waitFor([&] { return lineAfter("ledger-change-frame", 1).has_value(); }, 20'000))
            return std::nullopt;
        out.shownMs = double(*lineAfter("ledger-change-frame", 1) - pressed) / 1e6;
        if (!waitFor([&] { return runsEnded() > runsBefore; }, 30'000))
            return std::nullopt;
        qint64 used = 0;
        if (!settle(&meter, &used))
            return std::nullopt;
        out.cpuMs = double(used) / 1e6;
        if (stallWatch) {
            if (!waitFor([&] { return lineAfter("ui-stall", 2).has_value(); }, 10'000))
                return std::nullopt;
            out.stallMs = double(*lineAfter("ui-stall", 2)) / 1e6;
        }
        return out;
    }
};

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QCoreApplication app(argc, argv);
    int rounds = 9;
    int stallRounds = 5;
    int small = 1000, large = 100000, parties = 1000;
    bool keep = false;
    bool entriesOnServer = false;
    bool pushInRun = false;
    QList<int> cpus{1};
    QString program = QString::fromUtf8(VK_BENCH_PROGRAM);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool value = i + 1 < args.size();
        if (args[i] == u"--rounds" && value)
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == u"--stall-rounds" && value)
            stallRounds = std::max(0, args[++i].toInt());
        else if (args[i] == u"--cpus" && value) {
            const auto parsed = parseCpus(args[++i]);
            if (!parsed) {
                std::fprintf(stderr, "--cpus takes a list such as 2 or 2,3\n");
                return 2;
            }
            cpus = *parsed;
        } else if (args[i] == u"--small" && value)
            small = std::max(1, args[++i].toInt());
        else if (args[i] == u"--large" && value)
            large = std::max(1, args[++i].toInt());
        else if (args[i] == u"--parties" && value)
            parties = std::max(1, args[++i].toInt());
        else if (args[i] == u"--entries-on-server")
            entriesOnServer = true;
        else if (args[i] == u"--push-in-run")
            pushInRun = true;
        else if (args[i] == u"--keep")
            keep = true;
        else if (args[i] == u"--program" && value)
            program = args[++i];
        else {
            std::fprintf(stderr, "usage: window_save_bench [--rounds N] [--stall-rounds N] [--cpus 2[,3...]] "
                                 "[--small N] [--large N] [--parties N] [--entries-on-server] [--push-in-run] [--program PATH] "
                                 "[--keep]\n");
            return 2;
        }
    }

    QTemporaryDir work;
    work.setAutoRemove(!keep);
    if (keep)
        std::printf("ledgers, servers and the programs' folders and logs: %s\n", qPrintable(work.path()));
    struct Size {
        int entries;
        QString ledger;
        std::unique_ptr<test::FakeServer> server;
        QString deployment;
    };
    std::vector<Size> sizes;
    for (const int n : {small, large}) {
        Size s{n, work.filePath(QStringLiteral("ledger-%1").arg(n)), nullptr, {}};
        QDir().mkpath(s.ledger);
        std::printf("preparing the ledger of %d entries...\n", n);
        prepareSignedInLedger(s.ledger, parties, n);
        const QString serverDb = work.filePath(QStringLiteral("server-%1.db").arg(n));
        // The servers' threads are not pinned: only the programs measured are.
        s.server = std::make_unique<test::FakeServer>(
            test::FakeServerOptions{.databasePath = serverDb, .journalBodies = false});
        QList<QByteArray> mirrored{"users", "categories", "parties"};
        if (entriesOnServer)
            mirrored.append("transactions");
        mirrorToServer(serverDb, s.ledger, mirrored);
        // Left off the server, the entries are not downloaded whole by every run; an
        // unanswered read is never taken for an empty table, so nothing is reconciled away.
        if (!entriesOnServer)
            s.server->addFault(QStringLiteral("GetConditionRows"), QStringLiteral("transactions"),
                               test::FakeFault::failed(QStringLiteral("entries are not served in this benchmark")));
        s.deployment = writeDeployment(work.filePath(QStringLiteral("deployment-%1.json").arg(n)),
                                       QString::fromUtf8(VK_BENCH_DEPLOYMENT), *s.server);
        sizes.push_back(std::move(s));
    }
    QStringList cpuNames;
    for (int c : cpus)
        cpuNames.append(QString::number(c));
    std::printf("%d rounds (then %d with the stall watch) on CPU %s; entries %s; the saved entry pushed %s\n", rounds,
                stallRounds, qPrintable(cpuNames.join(QLatin1Char(','))),
                entriesOnServer ? "on the server too" : "not served by the server",
                pushInRun ? "by the debounced run" : "at once");
    // The save's own push refused once: the debounced run pushes the entry.
    const auto beforeSave = [&](int size) {
        if (pushInRun)
            sizes[std::size_t(size)].server->addFault(
                QStringLiteral("CreateRows"), QStringLiteral("transactions"),
                test::FakeFault::failed(QStringLiteral("left for the run in this benchmark")).limit(1));
    };

    std::vector<double> cpu[2], shown[2], stall[2], cpuRatio, shownRatio;
    int amount = 101;
    // A phase: both programs started once, then saves in rounds that alternate which
    // size goes first.
    const auto phase = [&](bool stallWatch, int count) -> bool {
        std::unique_ptr<Session> sessions[2];
        for (int i = 0; i < 2; ++i) {
            sessions[i] = std::make_unique<Session>();
            sessions[i]->dir = work.filePath(QStringLiteral("%1-%2").arg(stallWatch ? "stall" : "run").arg(sizes[i].entries));
            if (!sessions[i]->start(program, sizes[i].ledger, sizes[i].deployment, cpus, stallWatch)) {
                std::fprintf(stderr, "the program at %d entries did not come up (logs in %s)\n", sizes[i].entries,
                             qPrintable(sessions[i]->dir));
                return false;
            }
        }
        // The first save of a program opens the editor and its fonts for the first time:
        // shown apart, outside the figures.
        for (int i = 0; i < 2; ++i) {
            Session &s = *sessions[i];
            const bool ready = s.prepareEntry(amount++) && s.settle();
            if (ready)
                beforeSave(i);
            const auto first = ready ? s.save(stallWatch) : std::nullopt;
            if (!first) {
                std::fprintf(stderr, "the first save at %d entries did not finish (focus %s; logs in %s)\n",
                             sizes[i].entries, s.focus().constData(), qPrintable(s.dir));
                return false;
            }
            std::printf("first save at %d entries: CPU %.1f ms, shown %.1f ms", sizes[i].entries, first->cpuMs,
                        first->shownMs);
            if (stallWatch)
                std::printf(", longest UI-thread gap %.1f ms", first->stallMs);
            std::printf("\n");
        }
        for (int r = 0; r < count; ++r) {
            Session::Save got[2];
            for (int k = 0; k < 2; ++k) {
                const int i = r % 2 ? 1 - k : k;
                Session &s = *sessions[i];
                if (!s.prepareEntry(amount++) || !s.settle()) {
                    std::fprintf(stderr, "could not open the editor at %d entries (focus %s; logs in %s)\n",
                                 sizes[i].entries, s.focus().constData(), qPrintable(s.dir));
                    return false;
                }
                beforeSave(i);
                const auto saved = s.save(stallWatch);
                if (!saved) {
                    std::fprintf(stderr, "the save at %d entries did not finish (logs in %s)\n", sizes[i].entries,
                                 qPrintable(s.dir));
                    return false;
                }
                got[i] = *saved;
            }
            if (stallWatch) {
                std::printf("stall round %d: longest UI-thread gap %.1f ms at %d, %.1f ms at %d\n", r + 1, got[0].stallMs,
                            small, got[1].stallMs, large);
                for (int i = 0; i < 2; ++i)
                    stall[i].push_back(got[i].stallMs);
                continue;
            }
            std::printf("round %d: CPU %.1f / %.1f ms, shown %.1f / %.1f ms (%d / %d entries)\n", r + 1, got[0].cpuMs,
                        got[1].cpuMs, got[0].shownMs, got[1].shownMs, small, large);
            for (int i = 0; i < 2; ++i) {
                cpu[i].push_back(got[i].cpuMs);
                shown[i].push_back(got[i].shownMs);
            }
            cpuRatio.push_back(got[1].cpuMs / got[0].cpuMs);
            shownRatio.push_back(got[1].shownMs / got[0].shownMs);
        }
        return true;
    };
    if (!phase(false, rounds) || (stallRounds > 0 && !phase(true, stallRounds))) {
        work.setAutoRemove(false);
        return 2;
    }
    const QByteArray s = QByteArray::number(small), l = QByteArray::number(large);
    printStat(QByteArray("CPU, press to idle, " + s + " entries").constData(), cpu[0], " ms");
    printStat(QByteArray("CPU, press to idle, " + l + " entries").constData(), cpu[1], " ms");
    printStat(QByteArray("saved entry shown, " + s + " entries").constData(), shown[0], " ms");
    printStat(QByteArray("saved entry shown, " + l + " entries").constData(), shown[1], " ms");
    printStat("CPU ratio (large / small, per round)", cpuRatio, "x");
    printStat("shown ratio (large / small, per round)", shownRatio, "x");
    printStat(QByteArray("longest UI-thread gap, " + s + " entries").constData(), stall[0], " ms");
    printStat(QByteArray("longest UI-thread gap, " + l + " entries").constData(), stall[1], " ms");
    const bool met = median(cpuRatio) <= 1.5 && median(shownRatio) <= 1.5 && (stall[1].empty() || median(stall[1]) <= 50);
    std::printf("targets: both ratios <= 1.5x, longest UI-thread gap at %d entries <= 50 ms: %s\n", large,
                met ? "met" : "missed");
    return met ? 0 : 1;
}
