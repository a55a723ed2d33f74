// Start-up to the dashboard's first frame against a minimal window's first frame, in
// fresh processes, interleaved and pinned to one CPU. See README.md.
#include "app/database/db_helper.h"
#include "app/main/app_scope.h"
#include "app/main/main_view.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/dashboard/dashboard_screen.h"
#include "app/services/sync_service.h"
#include "app/utils/sync_ids.h"
#include "platform/connectivity_monitor.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"
#include "app/widgets/navigator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vk;

namespace {

constexpr qint64 kUser = 1;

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

class Offline : public ConnectivityMonitor {
public:
    QCoro::Task<std::optional<QList<ConnectionKind>>> checkConnectivity() override
    {
        co_return QList<ConnectionKind>{ConnectionKind::None};
    }
};

// Prints the time of its first paint and the process's resident memory.
class FrameWatch : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, [] {
                QFile status(QStringLiteral("/proc/self/status"));
                qint64 rssKb = 0;
                if (status.open(QIODevice::ReadOnly))
                    for (const QByteArray &line : status.readAll().split('\n'))
                        if (line.startsWith("VmRSS:"))
                            rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
                std::printf("frame %lld\n", static_cast<long long>(rssKb));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_done = false;
};

// A ledger file with one user, `parties` parties and `entries` entries.
void prepare(const QString &dir, int parties, int entries)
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
        }(db, user));
    }
    sqlite3 *raw = nullptr;
    sqlite3_open(QDir(dir).filePath(QStringLiteral("varno_kelto.db")).toUtf8().constData(), &raw);
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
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
        const QByteArray date = QStringLiteral("%1/%2/2025").arg(day, 2, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0')).toUtf8();
        const QByteArray at = QStringLiteral("2025-%1-%2 %3:00:00").arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0'))
                                  .arg(i % 24, 2, 10, QLatin1Char('0')).toUtf8();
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
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
}

int runMinimal(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    FrameWatch watch;
    window.installEventFilter(&watch);
    window.resize(800, 600);
    window.show();
    return app.exec();
}

int runDashboard(int argc, char **argv, const QString &dir)
{
    QApplication app(argc, argv);
    auto prefs = std::make_shared<MemoryPreferenceStore>();
    prefs->setInt(QStringLiteral("saved_user_id"), kUser);
    // The process store is looked up by the display flags and the language holder.
    Platform::provide<PreferenceStore>(prefs);
    auto *db = new DBHelper(DBHelperOptions{.candidateDirs = [dir] { return QStringList{dir}; },
                                            .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                                            .preferences = prefs});
    auto *sync = new SyncService(SyncServiceOptions{.db = db, .preferences = prefs, .connectivity = std::make_shared<Offline>()});
    auto *scope = new AppScope(AppScopeOptions{.auth = {.db = db, .sync = sync, .preferences = prefs}, .db = db, .sync = sync});
    wait(scope->auth().checkSavedSession());
    const auto user = scope->auth().currentUser();
    wait(scope->currencies().loadCurrencies({user ? user->primaryCurrencyId : 16, user ? user->secendCurrencyId : 207}));
    wait(scope->ledger().loadLedgerData(user && user->id ? *user->id : kUser, scope->currencies()));
    auto *view = new MainView(*scope);
    view->resize(800, 600);
    auto *dashboard = new DashboardScreen(*scope);
    FrameWatch watch;
    dashboard->installEventFilter(&watch);
    view->navigator()->push(dashboard);
    view->show();
    return app.exec();
}

struct Child {
    double ms = 0;
    qint64 rssKb = 0;
};

Child runChild(const QStringList &args)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationFilePath(), args);
    process.waitForReadyRead(120000);
    Child out;
    out.ms = double(timer.nsecsElapsed()) / 1e6;
    const QByteArray line = process.readLine().trimmed();
    if (line.startsWith("frame"))
        out.rssKb = line.mid(6).toLongLong();
    else
        out.ms = -1;
    process.waitForFinished(60000);
    return out;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    if (argc >= 2 && qstrcmp(argv[1], "--child-minimal") == 0)
        return runMinimal(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--child-dashboard") == 0)
        return runDashboard(argc, argv, QString::fromLocal8Bit(argv[2]));

    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QCoreApplication app(argc, argv);
    if (argc >= 5 && qstrcmp(argv[1], "--prepare") == 0) {
        // A ledger file to look at or to start a child on by hand.
        prepare(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), atoi(argv[4]));
        return 0;
    }
    int rounds = 9, cpu = 1;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--rounds")
            rounds = args[i + 1].toInt();
        if (args[i] == u"--cpu")
            cpu = args[i + 1].toInt();
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set); // children inherit it

    QTemporaryDir big, small;
    std::printf("preparing ledgers...\n");
    prepare(big.path(), 1000, 100000);
    prepare(small.path(), 1000, 10000);

    std::vector<double> vsMinimal, vsSmall, minimalMs, bigMs, smallMs;
    qint64 rss = 0;
    for (int r = 0; r < rounds; ++r) {
        // Alternate the order so neither side always runs on a warm cache.
        Child m, b, s;
        if (r % 2 == 0) {
            m = runChild({QStringLiteral("--child-minimal")});
            b = runChild({QStringLiteral("--child-dashboard"), big.path()});
            s = runChild({QStringLiteral("--child-dashboard"), small.path()});
        } else {
            s = runChild({QStringLiteral("--child-dashboard"), small.path()});
            b = runChild({QStringLiteral("--child-dashboard"), big.path()});
            m = runChild({QStringLiteral("--child-minimal")});
        }
        if (m.ms <= 0 || b.ms <= 0 || s.ms <= 0) {
            std::printf("round %d: a child did not reach its first frame\n", r);
            return 2;
        }
        minimalMs.push_back(m.ms);
        bigMs.push_back(b.ms);
        smallMs.push_back(s.ms);
        vsMinimal.push_back(b.ms / m.ms);
        vsSmall.push_back(b.ms / s.ms);
        rss = std::max(rss, b.rssKb);
        std::printf("round %d: minimal %.0f ms, dashboard 10k %.0f ms, 100k %.0f ms\n", r, m.ms, s.ms, b.ms);
    }
    const double a = median(vsMinimal), c = median(vsSmall);
    std::printf("medians: minimal %.0f ms, dashboard 10k %.0f ms, 100k %.0f ms\n", median(minimalMs), median(smallMs),
                median(bigMs));
    std::printf("dashboard(100k) / minimal window: %.2f (target <= 3)\n", a);
    std::printf("dashboard(100k) / dashboard(10k): %.2f (target <= 1.2)\n", c);
    std::printf("resident memory with 100k entries: %.1f MB\n", double(rss) / 1024.0);
    return a <= 3.0 && c <= 1.2 ? 0 : 1;
}
