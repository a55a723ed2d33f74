#include "tests/sync/simulation/sync_simulation.h"

#include "app/database/db_helper.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/services/api_service.h"
#include "app/services/remote_config_service.h"
#include "app/services/sync_service.h"
#include "app/utils/async.h"
#include "app/utils/server_clock.h"
#include "app/utils/sync_ids.h"
#include "app/utils/time_stamps.h"
#include "platform/clock.h"
#include "platform/connectivity_monitor.h"
#include "tests/fakes/fake_server.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/skewed_clock.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>

namespace vk::test::sim {

using namespace std::chrono_literals;

namespace {

const qint64 kUser = 1;
const QString kEmail = QStringLiteral("owner@example.com");
const QStringList kTables{QStringLiteral("categories"), QStringLiteral("parties"), QStringLiteral("transactions"),
                          QStringLiteral("notes")};
const QString kPendingInsert = QStringLiteral("pending_insert");
const QString kPendingUpdate = QStringLiteral("pending_update");

bool g_misleading = false;
bool g_wrongClocks = false;
std::uint64_t g_clockVariant = 0;

// How many times the simulation has run the event loop. Queued results are handed
// out only while a loop runs, so the engine's messages are placed by loop, not by step:
// a step that waits for nothing runs no loop at all.
int g_loops = 0;

// The harness's own time limits, scaled for a machine that runs the simulation slowly
// (a sanitizer build, a starved CPU): VK_SIM_LIMIT_SCALE=3 gives every wait three times as long.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit)
{
    static const double scale = [] {
        bool ok = false;
        const double v = qEnvironmentVariable("VK_SIM_LIMIT_SCALE").toDouble(&ok);
        return ok && v > 0 ? v : 1.0;
    }();
    return std::chrono::milliseconds(qint64(double(limit.count()) * scale));
}

// Operations given up on by `await` that have not ended yet: they still use the devices.
int g_abandoned = 0;

// Runs a task under the event loop; throws (without failing a test) when it hangs,
// so shrink trials can fail quietly. The task may still end after that: what it writes
// lives on with it, not on this frame.
template <class T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = 20s)
{
    struct State {
        QEventLoop loop;
        bool done = false;
        bool abandoned = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    const auto state = std::make_shared<State>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            s->value.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        if (s->abandoned)
            --g_abandoned;
        s->loop.quit();
    }(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(scaled(limit), &state->loop, [s = state.get()] { s->loop.exit(1); });
        ++g_loops;
        state->loop.exec();
    }
    if (!state->done) {
        state->abandoned = true;
        ++g_abandoned;
        throw std::runtime_error("operation did not finish in time");
    }
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(*state->value);
}

void await(QCoro::Task<void> task, std::chrono::milliseconds limit = 20s)
{
    await([](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)), limit);
}

void spinFor(std::chrono::milliseconds d)
{
    QEventLoop loop;
    QTimer::singleShot(d, &loop, &QEventLoop::quit);
    ++g_loops;
    loop.exec();
}

class Connectivity : public ConnectivityMonitor {
public:
    QCoro::Task<std::optional<QList<ConnectionKind>>> checkConnectivity() override
    {
        std::optional<QList<ConnectionKind>> now = kinds;
        co_return now;
    }
    void set(bool online)
    {
        kinds = online ? QList<ConnectionKind>{ConnectionKind::Wifi} : QList<ConnectionKind>{ConnectionKind::None};
        reportConnectivity(kinds);
    }
    bool online() const { return !kinds.contains(ConnectionKind::None); }
    QList<ConnectionKind> kinds{ConnectionKind::Wifi};
};

// The account's pending rows as the file holds them right now (a reader of its own),
// each as "table/uuid/status/updated_at".
QSet<QString> pendingInFile(const QString &path)
{
    QSet<QString> out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        for (const char *table : {"categories", "parties", "transactions", "notes"}) {
            const QByteArray sql = QByteArray("SELECT uuid, sync_status, updated_at FROM ") + table +
                                   " WHERE user_id = 1 AND sync_status != 'synced'";
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW) {
                    QStringList parts{QString::fromLatin1(table)};
                    for (int c = 0; c < 3; ++c)
                        parts.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c))));
                    // The engine turns a new row it sends into an update; that is no new change.
                    if (parts[2] == kPendingInsert)
                        parts[2] = kPendingUpdate;
                    out.insert(parts.join(QLatin1Char('/')));
                }
            sqlite3_finalize(st);
        }
    }
    sqlite3_close(db);
    return out;
}

QString text(const RowMap &row, const QString &key)
{
    return row.value(key).textForm().value_or(QString());
}

// How far a stamp may lie from the real time of its write: the server's Date header
// tells whole seconds, so a device learns its clock's offset to within one and the
// round trip of the replies it learnt from. Under the sanitizer on a loaded machine a
// round trip takes seconds, and so does the precision of the offset.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kStampTolerance = 4'000'000;
#else
constexpr qint64 kStampTolerance = 1'500'000;
#endif

qint64 realNow()
{
    return SystemClock().nowMicros();
}

// One installation with its own database, preferences, identity, connectivity,
// client, engine and state holders, as the screens would use them.
struct SimDevice {
    SimDevice(FakeServer &server, qint64 skewMicros)
    {
        clock = std::make_shared<SkewedClock>(skewMicros);
        serverClock = std::make_shared<ServerClock>(clock);
        prefs = std::make_shared<FakePreferenceStore>();
        const QString path = dir.path();
        db = std::make_unique<DBHelper>(DBHelperOptions{
            .candidateDirs = [path] { return QStringList{path}; },
            .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
            .clock = clock,
            .serverClock = serverClock,
            .preferences = prefs,
        });
        config = std::make_shared<RemoteConfigService>(RemoteConfigOptions{
            .preferences = prefs,
            .configUrl = server.remoteConfigUrl(),
            .timings = RemoteConfigTimings{.requestLimit = 300ms, .retryPause = 10ms, .refreshLimit = 600ms},
        });
        api = std::make_shared<ApiClient>(ApiClientOptions{
            .preferences = prefs,
            .deployment = server.deploymentSettings(),
            .timings = ApiTimings{.requestLimit = 400ms, .retryPause = 10ms, .backupLimit = 400ms},
            .remoteConfig = config,
            .serverClock = serverClock,
        });
        net = std::make_shared<Connectivity>();
        sync = std::make_unique<SyncService>(SyncServiceOptions{
            .db = db.get(),
            .api = api.get(),
            .preferences = prefs,
            .connectivity = net,
            .timings = SyncTimings{.debounce = 30ms, .period = 3600s},
            .pushSliceRows = 7, // small slices, so batches really come in parts
        });
        QObject::connect(sync.get(), &SyncService::runFinished, [this] { ++runs; });
        currencies = std::make_unique<CurrencyProvider>(db.get(), api.get());
        ledger = std::make_unique<LedgerProvider>(db.get(), sync.get());
        notes = std::make_unique<NotesProvider>(db.get(), sync.get());
        await(db->insertUser(UserModel{.id = kUser, .email = kEmail, .name = QStringLiteral("Owner")}));
    }

    ~SimDevice() { waitIdle(15s); }

    bool idle() const { return sync->activeOperations() == 0 && !sync->debouncePending() && !sync->isRunning(); }
    bool waitIdle(std::chrono::milliseconds limit) const
    {
        QElapsedTimer t;
        t.start();
        while (!idle()) {
            if (t.elapsed() > scaled(limit).count())
                return false;
            spinFor(5ms);
        }
        return true;
    }

    QString file() const { return dir.filePath(QStringLiteral("varno_kelto.db")); }

    QTemporaryDir dir;
    std::shared_ptr<SkewedClock> clock;
    std::shared_ptr<ServerClock> serverClock;
    std::shared_ptr<FakePreferenceStore> prefs;
    std::unique_ptr<DBHelper> db;
    std::shared_ptr<RemoteConfigService> config;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<Connectivity> net;
    std::unique_ptr<SyncService> sync;
    std::unique_ptr<CurrencyProvider> currencies;
    std::unique_ptr<LedgerProvider> ledger;
    std::unique_ptr<NotesProvider> notes;
    int runs = 0;
};

// What the user did to one row, across devices, in schedule order.
struct RowHistory {
    QString table;
    int deletedAt = -1;       // event of the first delete (a party's delete takes its entries)
    qint64 deletedOnClock = 0; // the deleting device's time of that delete, on the server's clock
    int lastDeletedAt = -1;   // event of the last delete
    int lastWriteAt = -1;     // event of the last add or edit
    // The `updated_at` of the last add or edit in real time. A device's own stamps may go
    // back when it learns its clock's offset, so the largest stamp is not the last edit.
    QString lastStamp;
    bool writtenAfterPartyGone = false; // an entry saved while its party was deleted on the server
};

QString twoDecimals(const RowValue &v)
{
    const auto t = v.textForm();
    return t ? QString::number(t->toDouble(), 'f', 2) : QString();
}

// A row's content in a form both sides share: keys become the uuids they name.
QString contentOf(const QString &table, const RowMap &row, const QHash<QString, QString> &partyUuidById,
                  const QHash<QString, QString> &catUuidById)
{
    QStringList parts{text(row, QStringLiteral("updated_at"))};
    const auto add = [&](const char *key) { parts.append(text(row, QString::fromLatin1(key))); };
    if (table == QLatin1String("categories")) {
        add("name");
    } else if (table == QLatin1String("parties")) {
        add("name");
        add("archive");
        add("phone");
        add("currency_id");
    } else if (table == QLatin1String("transactions")) {
        parts.append(partyUuidById.value(text(row, QStringLiteral("party_id")), QStringLiteral("-")));
        parts.append(catUuidById.value(text(row, QStringLiteral("category_id")), QStringLiteral("-")));
        parts.append(twoDecimals(row.value(QStringLiteral("credit"))));
        parts.append(twoDecimals(row.value(QStringLiteral("debit"))));
        add("note");
        add("trans_datetime");
    } else {
        add("title");
        add("content");
        add("pined");
    }
    return parts.join(QLatin1Char('|'));
}

// The account's rows of one side, table -> uuid -> content, and the key checks.
struct Snapshot {
    QHash<QString, QHash<QString, QString>> rows;
    QStringList problems;
    int count = 0;
};

Snapshot snapshotOf(const QHash<QString, QList<RowMap>> &tables, const QString &side, bool allowLostCategories = true)
{
    Snapshot s;
    QHash<QString, QString> partyUuid;
    QHash<QString, QString> catUuid;
    for (const RowMap &r : tables.value(QStringLiteral("parties")))
        partyUuid.insert(text(r, QStringLiteral("id")), text(r, QStringLiteral("uuid")));
    for (const RowMap &r : tables.value(QStringLiteral("categories")))
        catUuid.insert(text(r, QStringLiteral("id")), text(r, QStringLiteral("uuid")));
    for (const QString &table : kTables) {
        QHash<QString, QString> &out = s.rows[table];
        for (const RowMap &r : tables.value(table)) {
            const QString uuid = text(r, QStringLiteral("uuid"));
            if (uuid.isEmpty())
                s.problems.append(side + QStringLiteral(": a ") + table + QStringLiteral(" row without uuid"));
            if (out.contains(uuid))
                s.problems.append(side + QStringLiteral(": duplicate ") + table + QLatin1Char(' ') + uuid);
            if (table == QLatin1String("transactions")) {
                const QString party = text(r, QStringLiteral("party_id"));
                const QString cat = text(r, QStringLiteral("category_id"));
                if (!party.isEmpty() && !partyUuid.contains(party))
                    s.problems.append(side + QStringLiteral(": entry ") + uuid + QStringLiteral(" names party ") +
                                      party + QStringLiteral(", which is not there"));
                // A deleted category leaves its entries' key as it was, by design.
                if (!cat.isEmpty() && !catUuid.contains(cat) && !allowLostCategories)
                    s.problems.append(side + QStringLiteral(": entry ") + uuid + QStringLiteral(" names category ") +
                                      cat + QStringLiteral(", which is not there"));
            }
            out.insert(uuid, contentOf(table, r, partyUuid, catUuid));
            ++s.count;
        }
    }
    return s;
}

// uuid -> the event-loop runs in which the engine said it made that row pending again
// itself (a re-queue or a repair keeps or renews the stamp outside any screen write).
QHash<QString, QList<int>> *g_requeuedAt = nullptr;
QHash<QString, int> *g_keptAt = nullptr; // party uuid -> loop of its latest keep

class Simulation {
public:
    explicit Simulation(const Schedule &schedule) : m_schedule(schedule)
    {
        g_requeuedAt = &m_requeuedAt;
        g_keptAt = &m_keptAt;
        m_server.insertRow(QStringLiteral("users"), RowMap{{QStringLiteral("id"), kUser},
                                                           {QStringLiteral("uuid"), newUuid()},
                                                           {QStringLiteral("email"), kEmail},
                                                           {QStringLiteral("name"), QStringLiteral("Owner")}});
        // Each device keeps its own time, some seconds apart, as phones do; with wrong
        // clocks, device 1 is an hour behind, an hour ahead or a day ahead and device 2
        // runs in 2100 for the first half, then right. Stamps follow the server's clock,
        // so the edit made last in real time wins.
        static const qint64 kSkews[] = {0, 2'500'000, -1'700'000};
        static const qint64 kWrong[] = {-3600LL * 1000000, 3600LL * 1000000, 86400LL * 1000000};
        for (int i = 0; i < 3; ++i) {
            qint64 skew = kSkews[i];
            if (g_wrongClocks && i == 1)
                skew = kWrong[g_clockVariant % 3];
            if (g_wrongClocks && i == 2)
                skew = kSeventyFourYearsMicros;
            m_devices.push_back(std::make_unique<SimDevice>(m_server, skew));
        }
        // "Backed up" only with nothing pending, checked at the moment it is written
        // against the rows already pending, as they were, when the step began: a row made
        // pending since may come after the engine's count, in the worker's order.
        for (int i = 0; i < 3; ++i)
            dev(i).prefs->onWrite = [this, i](const QString &key) {
                if (key != QLatin1String("last_backup_time"))
                    return;
                QSet<QString> stale = pendingInFile(dev(i).file()).intersect(m_pendingAtStep[size_t(i)]);
                if (m_verbose && !stale.isEmpty())
                    std::fprintf(stderr, "[sim]   device %d wrote last_backup_time in loop %d with %s pending\n", i,
                                 g_loops, qPrintable(QStringList(stale.cbegin(), stale.cend()).join(QStringLiteral(", "))));
                // A row the engine has just queued again itself (its message may come
                // after this write: the worker wrote it after the engine's last look) is
                // not one the count saw; decided once every message has come, at the end.
                stale.removeIf([this](const QString &row) { return requeuedSince(row, g_loops); });
                if (!stale.isEmpty())
                    m_backupSuspects.append({i, m_step, g_loops, stale});
            };
        // As the program's first runs at start: each device learns the server's time
        // before it stamps anything of the ledger. The Date header tells whole seconds;
        // answers spread over a second pin the offset down to a fraction of one.
        for (int round = 0; round < 5; ++round) {
            for (auto &d : m_devices)
                detach([](SyncService &s) -> QCoro::Task<void> {
                    co_await s.syncPendingChanges(kUser, SyncFlags{.force = true});
                }(*d->sync),
                       QStringLiteral("Sync"));
            spinFor(220ms);
        }
        for (auto &d : m_devices) {
            d->waitIdle(5s);
            await(d->currencies->loadCurrencies({}));
            await(d->ledger->loadLedgerData(kUser, *d->currencies));
            await(d->notes->loadNotes(kUser));
            d->waitIdle(5s);
        }
    }

    ~Simulation()
    {
        settle();
        g_requeuedAt = nullptr;
        g_keptAt = nullptr;
    }
    Simulation(const Simulation &) = delete;
    Simulation &operator=(const Simulation &) = delete;

    Report run()
    {
        QElapsedTimer timer;
        timer.start();
        Report report;
        report.operations = int(m_schedule.size());
        try {
            for (m_step = 0; m_step < int(m_schedule.size()); ++m_step) {
                const Op &op = m_schedule[size_t(m_step)];
                m_stepStartedAt.push_back(std::chrono::steady_clock::now());
                if (m_verbose)
                    std::fprintf(stderr, "[sim] step %d: %s\n", m_step, qPrintable(describe(op)));
                else
                    m_server.clearJournal(); // only the trace reads it; a soak's would grow to gigabytes
                notePending();
                m_stepLoops = g_loops;
                if (g_wrongClocks && m_step == int(m_schedule.size()) / 2) {
                    // Device 2's run in 2100 ends; the next starts with its clock right.
                    dev(2).clock->setSkew(600'000);
                    dev(2).serverClock->forget();
                }
                apply(op);
            }
            m_stepStartedAt.push_back(std::chrono::steady_clock::now());
            converge();
            check();
            traceFailures();
        } catch (const std::exception &e) {
            const QString what = m_step < int(m_schedule.size()) ? QStringLiteral(" (") + describe(m_schedule[size_t(m_step)]) + QLatin1Char(')')
                                                                  : QStringLiteral(" (after the schedule)");
            m_failures.append(QStringLiteral("step ") + QString::number(m_step) + what + QStringLiteral(": ") +
                              QString::fromUtf8(e.what()));
        }
        report.failures = m_failures;
        report.faults = m_faults;
        for (auto &d : m_devices)
            report.runs += d->runs;
        report.rowsAtEnd = m_rowsAtEnd;
        report.elapsedMs = timer.elapsed();
        return report;
    }

private:
    SimDevice &dev(int i) { return *m_devices[size_t(i)]; }

    // The devices are freed only once nothing uses them: an operation given up on, or a
    // run it started, goes on after a failure, and freeing a device under it would crash
    // the process long after (and instead of) the failure being told. Work that never
    // ends is told and stops the process, rather than being freed under.
    void settle()
    {
        QElapsedTimer t;
        t.start();
        const auto busy = [this] {
            return g_abandoned > 0 || std::any_of(m_devices.cbegin(), m_devices.cend(),
                                                  [](const auto &d) { return !d->idle(); });
        };
        while (busy()) {
            if (t.elapsed() > scaled(10min).count()) {
                std::fprintf(stderr, "[sim] step %d: work still running %lld s after the simulation ended "
                                     "(%d operation(s) given up on); stopping instead of freeing the devices under it\n",
                             m_step, static_cast<long long>(t.elapsed() / 1000), g_abandoned);
                std::fflush(stderr);
                std::_Exit(3);
            }
            spinFor(5ms);
        }
    }

    void notePending()
    {
        for (int i = 0; i < 3; ++i)
            m_pendingAtStep[size_t(i)] = pendingInFile(dev(i).file());
    }

    template <class T>
    static std::optional<T> pickOf(const QList<T> &list, std::uint64_t pick)
    {
        if (list.isEmpty())
            return std::nullopt;
        return list[qsizetype(pick % std::uint64_t(list.size()))];
    }

    void wrote(const QString &table, const QString &uuid, int device)
    {
        if (m_verbose)
            std::fprintf(stderr, "[sim]   wrote %s %s\n", qPrintable(table), qPrintable(uuid));
        const qint64 writtenAt = realNow();
        RowHistory &h = m_history[uuid];
        h.table = table;
        h.lastWriteAt = ++m_event;
        const auto row = await(dev(device).db->getRowByUuid(table, uuid));
        if (!row)
            return;
        h.writtenAfterPartyGone = false;
        QString party = table == QLatin1String("parties") ? uuid : QString();
        if (table == QLatin1String("transactions")) {
            // Saved while its party, deleted on another device, was gone from the server:
            // it must live on, and its party with it.
            if (const auto partyId = parseIsoPartyId(*row))
                if (const auto p = await(dev(device).db->getRowById(QStringLiteral("parties"), *partyId)))
                    party = text(*p, QStringLiteral("uuid"));
            if (!party.isEmpty()) {
                m_entryParty.insert(uuid, party);
                // Not after the server lost the account since the delete: then a party
                // missing there tells nothing of a delete.
                if (m_racing && m_deletedParties.contains(party) && !serverHolds(QStringLiteral("parties"), party) &&
                    m_lostAt < m_history.value(party).lastDeletedAt && accountOnServer())
                    h.writtenAfterPartyGone = true;
            }
        }
        if (m_verbose)
            std::fprintf(stderr, "[sim]   at local id %s\n", qPrintable(text(*row, QStringLiteral("id"))));
        const QString stamp = text(*row, QStringLiteral("updated_at"));
        const auto now = parseIsoInstant(stamp, 0);
        h.lastStamp = stamp;
        if (m_verbose)
            std::fprintf(stderr, "[sim]   stamped %s at %s real time\n", qPrintable(stamp),
                         qPrintable(formatUtcStamp(writtenAt)));
        // Whatever the device's clock says, the stamp tells the real time of the write;
        // unless the engine kept the party meanwhile (deleted elsewhere): it stamps the
        // party and its entries past the delete, seconds ahead.
        const bool keptMeanwhile = !party.isEmpty() && m_keptAt.value(party, -1) >= m_stepLoops;
        if (!now || (std::abs(*now - writtenAt) > kStampTolerance && !keptMeanwhile))
            m_failures.append(QStringLiteral("device ") + QString::number(device) + QStringLiteral(" stamped ") +
                              table + QLatin1Char(' ') + uuid + QStringLiteral(" ") + stamp + QStringLiteral(", at ") +
                              formatUtcStamp(writtenAt) + QStringLiteral(" real time"));
    }

    static bool findParty(const QList<PartyModel> &parties, const QString &uuid)
    {
        return std::any_of(parties.cbegin(), parties.cend(), [&](const PartyModel &m) { return m.uuid == uuid; });
    }

    static std::optional<qint64> parseIsoPartyId(const RowMap &row)
    {
        bool ok = false;
        const qint64 id = text(row, QStringLiteral("party_id")).toLongLong(&ok);
        return ok ? std::optional<qint64>(id) : std::nullopt;
    }

    bool accountOnServer() const
    {
        const QList<RowMap> users = m_server.rows(QStringLiteral("users"));
        return std::any_of(users.cbegin(), users.cend(),
                           [](const RowMap &r) { return text(r, QStringLiteral("id")) == QString::number(kUser); });
    }

    bool serverHolds(const QString &table, const QString &uuid) const
    {
        const QList<RowMap> rows = m_server.rows(table);
        return std::any_of(rows.cbegin(), rows.cend(),
                           [&](const RowMap &r) { return text(r, QStringLiteral("uuid")) == uuid; });
    }

    void deleted(const QString &table, const QString &uuid, int device)
    {
        if (m_verbose)
            std::fprintf(stderr, "[sim]   deleted %s %s\n", qPrintable(table), qPrintable(uuid));
        RowHistory &h = m_history[uuid];
        h.table = table;
        h.lastDeletedAt = ++m_event;
        if (h.deletedAt < 0) {
            h.deletedAt = h.lastDeletedAt;
            h.deletedOnClock = dev(device).serverClock->now();
        }
    }

    QString label(int n) const { return QStringLiteral("s") + QString::number(m_step) + QLatin1Char('-') + QString::number(n); }

    // True when the step wrote to the device's ledger.
    bool apply(const Op &op)
    {
        SimDevice &d = dev(op.device);
        LedgerProvider &ledger = *d.ledger;
        NotesProvider &notes = *d.notes;
        const std::uint64_t p = op.pick;
        switch (op.kind) {
        case OpKind::addParty: {
            PartyModel party{.userId = kUser, .name = QStringLiteral("Party ") + label(int(p % 97)), .currencyId = 16};
            await(ledger.addParty(party, *d.currencies));
            wrote(QStringLiteral("parties"), party.uuid, op.device);
            return true;
        }
        case OpKind::editParty:
        case OpKind::archiveParty: {
            const auto party = pickOf(ledger.parties(), p);
            if (!party)
                return false;
            if (op.kind == OpKind::editParty)
                await(ledger.updateParty(party->copyWith({.name = QStringLiteral("Renamed ") + label(int(p % 89))}),
                                         *d.currencies));
            else
                await(ledger.toggleArchiveParty(*party, *d.currencies));
            wrote(QStringLiteral("parties"), party->uuid, op.device);
            return true;
        }
        case OpKind::deleteParty: {
            const auto party = pickOf(ledger.parties(), p);
            if (!party)
                return false;
            for (const TransactionModel &t : ledger.getTransactionsForParty(*party->id))
                deleted(QStringLiteral("transactions"), t.uuid, op.device);
            deleted(QStringLiteral("parties"), party->uuid, op.device);
            m_deletedParties.insert(party->uuid);
            await(ledger.deleteParty(*party->id, kUser, *d.currencies));
            return true;
        }
        case OpKind::deleteVersusWrite: {
            // This device deletes a party that the next one still shows; once the delete
            // is on the server, the next one saves an entry of it (a new one or an edit).
            SimDevice &other = dev((op.device + 1) % 3);
            QList<PartyModel> shared;
            for (const PartyModel &mine : ledger.parties())
                for (const PartyModel &theirs : other.ledger->parties())
                    if (mine.uuid == theirs.uuid)
                        shared.append(theirs);
            const auto party = pickOf(shared, p);
            if (!party)
                return false;
            const QList<PartyModel> mine = ledger.parties();
            const auto here = std::find_if(mine.cbegin(), mine.cend(),
                                           [&](const PartyModel &m) { return m.uuid == party->uuid; });
            for (const TransactionModel &t : ledger.getTransactionsForParty(*here->id))
                deleted(QStringLiteral("transactions"), t.uuid, op.device);
            deleted(QStringLiteral("parties"), party->uuid, op.device);
            m_deletedParties.insert(party->uuid);
            await(ledger.deleteParty(*here->id, kUser, *d.currencies));
            d.waitIdle(5s);
            // The other device as its screen shows it now: a sync there since the delete
            // may have taken the party off it already.
            other.waitIdle(5s);
            await(other.ledger->loadLedgerData(kUser, *other.currencies));
            if (!findParty(other.ledger->parties(), party->uuid))
                return true;
            const int writer = (op.device + 1) % 3;
            m_racing = true;
            const auto racing = qScopeGuard([this] { m_racing = false; });
            const QList<TransactionModel> entries = other.ledger->getTransactionsForParty(*party->id);
            if ((p / 3) % 2 == 0 || entries.isEmpty()) {
                TransactionModel entry{.userId = kUser,
                                       .partyId = party->id,
                                       .dateStr = QStringLiteral("02/03/2026"),
                                       .transDatetime = QStringLiteral("2026-03-02 10:00:00"),
                                       .credit = 77.55,
                                       .note = label(4)};
                await(other.ledger->addTransaction(entry, *other.currencies));
                wrote(QStringLiteral("transactions"), entry.uuid, writer);
                m_entryParty.insert(entry.uuid, party->uuid);
            } else {
                TransactionModel edited = entries[qsizetype((p / 6) % std::uint64_t(entries.size()))];
                edited.note = label(5);
                await(other.ledger->updateTransaction(edited, *other.currencies));
                wrote(QStringLiteral("transactions"), edited.uuid, writer);
                m_entryParty.insert(edited.uuid, party->uuid);
            }
            return true;
        }
        case OpKind::addEntry: {
            const auto party = pickOf(ledger.parties(), p);
            const auto cat = pickOf(ledger.categories(), p / 7);
            TransactionModel entry{.userId = kUser,
                                   .partyId = (party && p % 5 != 0) ? party->id : std::nullopt,
                                   .dateStr = QStringLiteral("01/03/2026"),
                                   .transDatetime = QStringLiteral("2026-03-01 10:00:00"),
                                   .credit = double(p % 1000) / 4,
                                   .debit = double(p % 13),
                                   .note = label(0),
                                   .categoryId = cat ? cat->id : std::nullopt};
            await(ledger.addTransaction(entry, *d.currencies));
            wrote(QStringLiteral("transactions"), entry.uuid, op.device);
            if (entry.partyId)
            {
                m_entryParty.insert(entry.uuid, party->uuid);
                if (m_verbose)
                    std::fprintf(stderr, "[sim]   its party %s (local id %lld)\n", qPrintable(party->uuid),
                                 static_cast<long long>(*entry.partyId));
            }
            return true;
        }
        case OpKind::editEntry: {
            const auto entry = pickOf(ledger.transactions(), p);
            if (!entry)
                return false;
            TransactionModel edited = *entry;
            edited.note = label(1);
            edited.debit = double(p % 50);
            await(ledger.updateTransaction(edited, *d.currencies));
            wrote(QStringLiteral("transactions"), entry->uuid, op.device);
            return true;
        }
        case OpKind::deleteEntry: {
            const auto entry = pickOf(ledger.transactions(), p);
            if (!entry)
                return false;
            deleted(QStringLiteral("transactions"), entry->uuid, op.device);
            await(ledger.deleteTransaction(*entry->id, kUser, *d.currencies));
            return true;
        }
        case OpKind::addCategory: {
            const qint64 id = await(ledger.addCategory(QStringLiteral("Cat ") + label(0), kUser));
            const auto row = await(d.db->getRowById(QStringLiteral("categories"), id));
            if (row)
                wrote(QStringLiteral("categories"), text(*row, QStringLiteral("uuid")), op.device);
            return true;
        }
        case OpKind::editCategory: {
            const auto cat = pickOf(ledger.categories(), p);
            if (!cat)
                return false;
            await(ledger.updateCategory(cat->copyWith({.name = QStringLiteral("Cat ") + label(2)}), kUser));
            wrote(QStringLiteral("categories"), cat->uuid, op.device);
            return true;
        }
        case OpKind::deleteCategory: {
            // Only a category no entry uses: entries keep the key of a deleted one.
            QList<CategoryModel> unused;
            for (const CategoryModel &c : ledger.categories()) {
                bool used = false;
                for (const TransactionModel &t : ledger.transactions())
                    used = used || (t.categoryId && c.id && *t.categoryId == *c.id);
                if (!used)
                    unused.append(c);
            }
            const auto cat = pickOf(unused, p);
            if (!cat)
                return false;
            deleted(QStringLiteral("categories"), cat->uuid, op.device);
            m_deletedCategories.insert(cat->uuid);
            await(ledger.deleteCategory(*cat->id, kUser));
            return true;
        }
        case OpKind::addNote: {
            NoteModel note{.userId = kUser, .title = label(0), .content = QStringLiteral("text ") + label(1)};
            await(notes.addNote(note));
            wrote(QStringLiteral("notes"), note.uuid, op.device);
            return true;
        }
        case OpKind::editNote:
        case OpKind::pinNote: {
            const auto note = pickOf(notes.notes(), p);
            if (!note)
                return false;
            if (op.kind == OpKind::editNote)
                await(notes.updateNote(note->copyWith({.content = QStringLiteral("edited ") + label(3)})));
            else
                await(notes.togglePinNote(*note));
            wrote(QStringLiteral("notes"), note->uuid, op.device);
            return true;
        }
        case OpKind::deleteNote: {
            const auto note = pickOf(notes.notes(), p);
            if (!note)
                return false;
            deleted(QStringLiteral("notes"), note->uuid, op.device);
            await(notes.deleteNote(*note->id, kUser));
            return true;
        }
        case OpKind::debounce:
            d.sync->scheduleAutoBackup(kUser);
            return false;
        case OpKind::tick:
            detach(d.sync->checkIntegrityAndSync(kUser), QStringLiteral("Sync"));
            return false;
        case OpKind::forcedRun:
            detach([](SyncService &s) -> QCoro::Task<void> {
                co_await s.syncPendingChanges(kUser, SyncFlags{.force = true});
            }(*d.sync),
                   QStringLiteral("Sync"));
            return false;
        case OpKind::backup:
            detach([](SyncService &s) -> QCoro::Task<void> { co_await s.backupToCloud(kUser); }(*d.sync),
                   QStringLiteral("Backup"));
            return false;
        case OpKind::restore: {
            // Only where the user could: online, nothing pending, nothing under way.
            if (!d.net->online() || !d.waitIdle(3s) || await(d.db->countPendingSyncRows(kUser)) != 0)
                return false;
            if (await(d.sync->restoreFromCloud(kUser, kEmail))) {
                await(d.ledger->loadLedgerData(kUser, *d.currencies));
                await(d.notes->loadNotes(kUser));
            }
            return false;
        }
        case OpKind::goOffline:
            if (d.net->online()) {
                d.net->set(false);
                ++m_faults;
            }
            return false;
        case OpKind::goOnline:
            if (!d.net->online())
                d.net->set(true);
            return false;
        case OpKind::serverFault: {
            static const QStringList actions{QStringLiteral("GetConditionRows"), QStringLiteral("CreateRows"),
                                             QStringLiteral("SyncRows"), QStringLiteral("DeleteRows")};
            const QString action = actions[qsizetype(p % 4)];
            const QString table = (p / 4) % 3 == 0 ? QString() : kTables[qsizetype((p / 12) % 4)];
            FakeFault fault;
            QString faultAction = action;
            if (g_misleading && (p / 48) % 7 == 5) {
                // The server's copy of the account is gone; the devices still hold it.
                // It strikes when the devices agree with the server: a row only one
                // device held, or a delete only the server knew of, would be gone with
                // no trace left anywhere to tell a loss from a delete elsewhere.
                if (!devicesAgree())
                    return false;
                m_server.loseAccount(kUser);
                m_lostAt = ++m_event;
                ++m_faults;
                return false;
            }
            switch ((p / 48) % (g_misleading ? 7 : 5)) {
            case 0: fault = FakeFault::delayed(450ms); break; // past the time limit, and it still lands
            case 1: fault = FakeFault::dropped(); break;
            case 2:
                fault = FakeFault::partialBatch(int((p / 240) % 4));
                faultAction = QStringLiteral("SyncRows");
                break;
            case 3: fault = FakeFault::answeredLate(60ms); break; // lands after later requests
            case 6:
                fault = FakeFault::listedNotStored(int((p / 336) % 8));
                faultAction = QStringLiteral("SyncRows");
                break;
            default: fault = FakeFault::httpStatus(500); break;
            }
            m_server.addFault(faultAction, table, fault.limit(1));
            ++m_faults;
            return false;
        }
        case OpKind::rejectRow: {
            // The server refuses one row for a while.
            if (p % 3 == 0) {
                m_server.clearRejectedRows();
                return false;
            }
            const QString table = kTables[qsizetype(p % 4)];
            const QList<RowMap> rows = await(d.db->getAllRowsForUser(table, kUser));
            if (rows.isEmpty())
                return false;
            m_server.rejectRow(table, text(rows[qsizetype((p / 4) % std::uint64_t(rows.size()))], QStringLiteral("uuid")));
            ++m_faults;
            return false;
        }
        case OpKind::wait:
            spinFor(std::chrono::milliseconds(p % 40));
            return false;
        }
        return false;
    }

    QHash<QString, QList<RowMap>> deviceTables(int device)
    {
        QHash<QString, QList<RowMap>> out;
        for (const QString &table : kTables)
            out.insert(table, await(dev(device).db->getAllRowsForUser(table, kUser)));
        return out;
    }

    QHash<QString, QList<RowMap>> serverTables()
    {
        QHash<QString, QList<RowMap>> out;
        for (const QString &table : kTables) {
            QList<RowMap> mine;
            for (const RowMap &row : m_server.rows(table))
                if (text(row, QStringLiteral("user_id")) == QString::number(kUser))
                    mine.append(row);
            out.insert(table, mine);
        }
        return out;
    }

    // Every device back online and at rest after two forced runs each; then true when
    // each holds the server's rows as they are.
    bool devicesAgree()
    {
        for (auto &d : m_devices)
            if (!d->net->online())
                d->net->set(true);
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 3; ++i) {
                if (!dev(i).waitIdle(20s))
                    return false;
                await(dev(i).sync->syncPendingChanges(kUser, SyncFlags{.force = true}));
            }
        for (int i = 0; i < 3; ++i)
            if (!dev(i).waitIdle(20s) || await(dev(i).db->countPendingSyncRows(kUser)) != 0)
                return false;
        const auto server = snapshotOf(serverTables(), QString()).rows;
        for (int i = 0; i < 3; ++i)
            if (snapshotOf(deviceTables(i), QString()).rows != server)
                return false;
        return true;
    }

    // Every device online, no faults, runs until nothing is pending and nothing moves.
    void converge()
    {
        m_server.clearFaults();
        m_server.clearRejectedRows();
        for (auto &d : m_devices)
            if (!d->net->online())
                d->net->set(true);
        QString previous;
        for (int round = 0; round < 15; ++round) {
            notePending();
            int pending = 0;
            for (int i = 0; i < 3; ++i) {
                if (!dev(i).waitIdle(20s))
                    throw std::runtime_error("device did not come to rest");
                await(dev(i).sync->syncPendingChanges(kUser, SyncFlags{.force = true}));
                dev(i).waitIdle(20s);
                pending += await(dev(i).db->countPendingSyncRows(kUser));
            }
            QStringList state;
            for (int i = 0; i < 3; ++i)
                state.append(QString::number(snapshotOf(deviceTables(i), QString()).rows.value(QStringLiteral("parties")).size()));
            Snapshot server = snapshotOf(serverTables(), QString());
            QStringList all;
            for (const QString &table : kTables) {
                QStringList keys = server.rows.value(table).keys();
                keys.sort();
                for (const QString &k : keys)
                    all.append(k + server.rows.value(table).value(k));
            }
            const QString now = all.join(QLatin1Char(';')) + state.join(QLatin1Char(','));
            if (pending == 0 && now == previous)
                return;
            previous = now;
        }
        m_failures.append(QStringLiteral("devices did not settle: rows still pending or changing after 15 rounds"));
    }

    // Keys are "table/uuid/status/updated_at". A re-queue this write saw in the file was
    // written after the engine's count, so its result waits behind the count's in the
    // queue: its message comes in the same loop or the next one that runs (one more for a
    // worker that had committed but not yet handed its result over). Counted in steps it
    // can come any number later: steps that wait for nothing run no loop in between.
    bool requeuedSince(const QString &key, int loop) const
    {
        const auto it = m_requeuedAt.constFind(key.section(QLatin1Char('/'), 1, 1));
        if (it == m_requeuedAt.cend())
            return false;
        return std::any_of(it->cbegin(), it->cend(), [loop](int at) { return at >= loop && at <= loop + 2; });
    }

    void check()
    {
        for (const BackupSuspect &s : std::as_const(m_backupSuspects)) {
            QStringList rows;
            for (const QString &key : s.rows)
                if (!requeuedSince(key, s.loop))
                    rows.append(key);
            if (!rows.isEmpty())
                m_failures.append(QStringLiteral("device ") + QString::number(s.device) +
                                  QStringLiteral(" wrote last_backup_time with ") + QString::number(rows.size()) +
                                  QStringLiteral(" row(s) pending, at step ") + QString::number(s.step) +
                                  QStringLiteral(": ") + rows.join(QStringLiteral(", ")));
        }
        const Snapshot server = snapshotOf(serverTables(), QStringLiteral("server"));
        m_failures.append(server.problems);
        m_rowsAtEnd = server.count;
        for (int i = 0; i < 3; ++i) {
            const QString side = QStringLiteral("device ") + QString::number(i);
            const Snapshot local = snapshotOf(deviceTables(i), side);
            m_failures.append(local.problems);
            for (const QString &table : kTables) {
                const auto &mine = local.rows.value(table);
                const auto &theirs = server.rows.value(table);
                for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
                    if (!mine.contains(it.key()))
                        m_failures.append(side + QStringLiteral(" lacks ") + table + QLatin1Char(' ') + it.key());
                    else if (mine.value(it.key()) != it.value())
                        m_failures.append(side + QStringLiteral(" differs from the server on ") + table +
                                          QLatin1Char(' ') + it.key() + QStringLiteral(": ") + mine.value(it.key()) +
                                          QStringLiteral(" vs ") + it.value());
                }
                for (auto it = mine.cbegin(); it != mine.cend(); ++it)
                    if (!theirs.contains(it.key())) {
                        m_failures.append(side + QStringLiteral(" has ") + table + QLatin1Char(' ') + it.key() +
                                          QStringLiteral(", which the server does not"));
                        if (m_verbose)
                            if (const auto row = await(dev(i).db->getRowByUuid(table, it.key())))
                                std::fprintf(stderr, "[sim]   there: %s %s\n",
                                             qPrintable(text(*row, QStringLiteral("sync_status"))),
                                             qPrintable(text(*row, QStringLiteral("updated_at"))));
                    }
            }
        }
        // A party deleted on one device that an entry saved elsewhere kept: it comes back
        // with its entries. The entry lived on after the delete: it is there, or someone
        // deleted it later on its own.
        QSet<QString> keptParties;
        for (auto e = m_entryParty.cbegin(); e != m_entryParty.cend(); ++e) {
            if (!m_deletedParties.contains(e.value()) || !server.rows.value(QStringLiteral("parties")).contains(e.value()))
                continue;
            const bool there = server.rows.value(QStringLiteral("transactions")).contains(e.key());
            if (there || m_history.value(e.key()).lastDeletedAt > m_history.value(e.value()).deletedAt)
                keptParties.insert(e.value());
        }
        // What the user did against what is there.
        for (auto it = m_history.cbegin(); it != m_history.cend(); ++it) {
            const RowHistory &h = it.value();
            const QString &uuid = it.key();
            if (h.lastWriteAt < 0 && h.deletedAt < 0)
                continue;
            const bool present = server.rows.value(h.table).contains(uuid);
            const QString party = m_entryParty.value(uuid);
            const bool orphan = !party.isEmpty() && m_deletedParties.contains(party);
            // Saved after its party's delete had reached the server, and deleted by no one
            // since (neither it nor its party): nothing may take it.
            const bool mustLive = h.writtenAfterPartyGone && h.lastDeletedAt < h.lastWriteAt &&
                                  m_history.value(party).lastDeletedAt < h.lastWriteAt;
            const bool cameBackWithItsParty = keptParties.contains(uuid) || keptParties.contains(party);
            if (((h.deletedAt < 0 && !orphan) || mustLive) && !present) {
                QString why;
                if (m_entryParty.contains(uuid)) {
                    const QString party = m_entryParty.value(uuid);
                    why = QStringLiteral(" (its party ") + party +
                          (server.rows.value(QStringLiteral("parties")).contains(party) ? QStringLiteral(" is there)")
                                                                                        : QStringLiteral(" is not there)"));
                }
                m_failures.append(QStringLiteral("lost ") + h.table + QLatin1Char(' ') + uuid + why);
            }
            // A copy stamped after the deleting device's time of the delete may come back:
            // by the clocks it was written later (a device that has not yet learnt its
            // clock's offset stamps by its own clock).
            const auto lastStamp = parseIsoInstant(h.lastStamp, 0);
            const bool stampedAfterDelete = lastStamp && *lastStamp > h.deletedOnClock;
            if (h.deletedAt >= 0 && h.lastWriteAt < h.deletedAt && present && !cameBackWithItsParty &&
                !stampedAfterDelete) {
                m_failures.append(QStringLiteral("deleted ") + h.table + QLatin1Char(' ') + uuid +
                                  QStringLiteral(" came back"));
            }
            if (present && h.deletedAt < 0 && !h.lastStamp.isEmpty()) {
                const QString stamp = server.rows.value(h.table).value(uuid).section(QLatin1Char('|'), 0, 0);
                // Later is allowed: an earlier edit stamped later (closer in time than the
                // clocks can tell), or the engine's new stamp when it drops a party or
                // category key deleted elsewhere.
                const auto final = parseIsoInstant(stamp, 0);
                const auto last = parseIsoInstant(h.lastStamp, 0);
                if (!final || !last || *final < *last)
                    m_failures.append(QStringLiteral("the latest edit of ") + h.table + QLatin1Char(' ') + uuid +
                                      QStringLiteral(" (") + h.lastStamp + QStringLiteral(") was undone by ") + stamp);
            }
        }
    }

    // Verbose: the requests of every row a failure names, and of an entry's party.
    void traceFailures() const
    {
        if (!m_verbose || m_failures.isEmpty())
            return;
        static const QRegularExpression uuidPattern(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
        QStringList rows;
        for (const QString &failure : m_failures)
            for (auto it = uuidPattern.globalMatch(failure); it.hasNext();) {
                const QString uuid = it.next().captured();
                for (const QString &row : {uuid, m_entryParty.value(uuid)})
                    if (!row.isEmpty() && !rows.contains(row))
                        rows.append(row);
            }
        std::fprintf(stderr, "[sim] the requests of the rows named above:\n");
        for (const QString &row : std::as_const(rows))
            traceRequests(row);
    }

    // Verbose: every request the server saw that names the row, with the step it came in.
    void traceRequests(const QString &uuid) const
    {
        if (!m_verbose)
            return;
        const QByteArray needle = uuid.toLatin1();
        for (const JournalEntry &e : m_server.journal()) {
            if (!e.rawBody.contains(needle))
                continue;
            const auto step = std::upper_bound(m_stepStartedAt.cbegin(), m_stepStartedAt.cend(), e.at) -
                              m_stepStartedAt.cbegin() - 1;
            std::fprintf(stderr, "[sim]   %s: %s %s arrived in %s, answered %d\n", qPrintable(uuid),
                         qPrintable(e.action), qPrintable(e.table),
                         step < qsizetype(m_schedule.size()) ? qPrintable(QStringLiteral("step ") + QString::number(step))
                                                             : "the final runs",
                         e.status);
            // The row as it was sent (its stamp and device come just before its uuid).
            const QString json = e.form.value(QStringLiteral("json"));
            if (const qsizetype at = json.indexOf(uuid); at >= 0)
                std::fprintf(stderr, "[sim]     sent: %s\n", qPrintable(json.mid(std::max<qsizetype>(0, at - 250), 300)));
        }
    }

    Schedule m_schedule;
    FakeServer m_server{FakeServerOptions{.journalReplies = false}}; // the trace reads requests only
    std::vector<std::unique_ptr<SimDevice>> m_devices;
    QHash<QString, RowHistory> m_history;
    QHash<QString, QString> m_entryParty; // entry uuid -> party uuid
    QSet<QString> m_deletedParties;
    QSet<QString> m_deletedCategories;
    QStringList m_failures;
    int m_faults = 0;
    int m_rowsAtEnd = 0;
    int m_step = 0;
    int m_event = 0; // writes and deletes in the order they were made
    bool m_racing = false; // within a delete-versus-write step
    int m_lostAt = -1;     // event of the latest loss of the account on the server
    std::array<QSet<QString>, 3> m_pendingAtStep; // per device, when the step began
    std::vector<std::chrono::steady_clock::time_point> m_stepStartedAt;
    QHash<QString, QList<int>> m_requeuedAt;
    QHash<QString, int> m_keptAt;
    int m_stepLoops = 0; // g_loops when the step began
    struct BackupSuspect {
        int device;
        int step;
        int loop;
        QSet<QString> rows;
    };
    QList<BackupSuspect> m_backupSuspects;
    const bool m_verbose = qEnvironmentVariableIsSet("VK_SIM_VERBOSE");
};

} // namespace

void setMisleadingServer(bool on)
{
    g_misleading = on;
}

void setWrongClocks(bool on, std::uint64_t variant)
{
    g_wrongClocks = on;
    g_clockVariant = variant;
}

Schedule makeSchedule(std::uint64_t seed, int operations, bool keyDeletes, bool races)
{
    // Weights: mostly ledger work, then triggers, then faults.
    struct Weighted {
        OpKind kind;
        int weight;
    };
    static const Weighted table[] = {
        {OpKind::addParty, 8},    {OpKind::editParty, 5},   {OpKind::archiveParty, 2}, {OpKind::deleteParty, 2},
        {OpKind::addEntry, 12},   {OpKind::editEntry, 6},   {OpKind::deleteEntry, 3},  {OpKind::addCategory, 2},
        {OpKind::editCategory, 2}, {OpKind::deleteCategory, 1}, {OpKind::addNote, 5},  {OpKind::editNote, 4},
        {OpKind::pinNote, 2},     {OpKind::deleteNote, 2},  {OpKind::debounce, 5},     {OpKind::tick, 3},
        {OpKind::forcedRun, 3},   {OpKind::backup, 1},      {OpKind::restore, 1},      {OpKind::goOffline, 2},
        {OpKind::goOnline, 3},    {OpKind::serverFault, 4}, {OpKind::rejectRow, 1},    {OpKind::wait, 8},
        {OpKind::deleteVersusWrite, 2},
    };
    // A weight of 0 leaves every roll as it was: the schedules of the earlier seeds stay.
    const auto weightOf = [keyDeletes, races](const Weighted &w) {
        if (w.kind == OpKind::deleteVersusWrite)
            return races && keyDeletes ? w.weight : 0;
        return !keyDeletes && (w.kind == OpKind::deleteParty || w.kind == OpKind::deleteCategory) ? 0 : w.weight;
    };
    int total = 0;
    for (const Weighted &w : table)
        total += weightOf(w);
    std::mt19937_64 rng(seed);
    Schedule out;
    out.reserve(size_t(operations));
    for (int i = 0; i < operations; ++i) {
        int roll = int(rng() % std::uint64_t(total));
        OpKind kind = OpKind::wait;
        for (const Weighted &w : table) {
            if (roll < weightOf(w)) {
                kind = w.kind;
                break;
            }
            roll -= weightOf(w);
        }
        out.push_back(Op{kind, int(rng() % 3), rng()});
    }
    return out;
}

QString describe(const Op &op)
{
    static const char *names[] = {"addParty",    "editParty",  "archiveParty", "deleteParty", "addEntry",
                                  "editEntry",   "deleteEntry", "addCategory", "editCategory", "deleteCategory",
                                  "addNote",     "editNote",   "pinNote",      "deleteNote",  "debounce",
                                  "tick",        "forcedRun",  "backup",       "restore",     "goOffline",
                                  "goOnline",    "serverFault", "rejectRow",   "wait",        "deleteVersusWrite"};
    return QStringLiteral("device %1 %2 (pick %3)")
        .arg(op.device)
        .arg(QString::fromLatin1(names[int(op.kind)]))
        .arg(QString::number(op.pick % 100000));
}

Report runSchedule(const Schedule &schedule)
{
    // Thousands of diagnostic lines per seed: kept only when asked for. The engine's
    // re-queues are noted either way.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &context, const QString &message) {
            static const bool verbose = qEnvironmentVariableIsSet("VK_SIM_VERBOSE");
            if (verbose)
                std::fprintf(stderr, "%s: %s\n", context.category ? context.category : "", qPrintable(message));
            static const QString requeue = QStringLiteral(" is newer here than on the server; it goes up again.");
            static const QString repaired = QStringLiteral(" named a category that is gone; it goes on without it.");
            if (g_requeuedAt) {
                if (message.endsWith(requeue))
                    (*g_requeuedAt)[message.section(QLatin1Char(' '), 3, 3)].append(g_loops);
                else if (message.endsWith(repaired))
                    (*g_requeuedAt)[message.section(QLatin1Char(' '), 2, 2)].append(g_loops);
            }
            static const QString kept = QStringLiteral(" entries.");
            if (g_keptAt && message.startsWith(QLatin1String("[Sync] Party ")) && message.endsWith(kept) &&
                message.contains(QLatin1String("; it is kept with its ")))
                g_keptAt->insert(message.section(QLatin1Char(' '), 2, 2), g_loops);
        });
    Report report;
    {
        Simulation simulation(schedule);
        report = simulation.run();
    }
    qInstallMessageHandler(previous);
    return report;
}

Schedule shrink(Schedule failing, qint64 budgetMs)
{
    QElapsedTimer timer;
    timer.start();
    size_t chunk = std::max<size_t>(1, failing.size() / 2);
    while (chunk >= 1 && timer.elapsed() < budgetMs) {
        bool dropped = false;
        for (size_t start = 0; start < failing.size() && timer.elapsed() < budgetMs;) {
            Schedule trial;
            trial.reserve(failing.size());
            for (size_t i = 0; i < failing.size(); ++i)
                if (i < start || i >= start + chunk)
                    trial.push_back(failing[i]);
            if (!trial.empty() && !runSchedule(trial).ok()) {
                failing = std::move(trial);
                dropped = true;
            } else {
                start += chunk;
            }
        }
        if (!dropped) {
            if (chunk == 1)
                break;
            chunk /= 2;
        }
    }
    return failing;
}

} // namespace vk::test::sim
