/*
 * Prepares the files and processes a bench needs before it launches the program.
 * prepareSignedInLedger() comes first, because mirrorToServer() attaches the ledger file it leaves
 * behind and copies rows from it into the server's database. writeDeployment() then takes the
 * running fake server's addresses and key and writes them to a settings file. Failed set-up
 * statements run through execSql(), and unreadable or unwritable settings, end the process with an
 * exit code, so callers have no error to check there; parseCpus() and XServer::start() report
 * failure to the caller instead.
 */
#pragma once

// What the benches that drive the real program share: a signed-in user's ledger made
// on disk, the loopback fake server holding that account, deployment settings sending
// the program there, an X server of the bench's own, and the figures' arithmetic.
#include "app/database/db_helper.h"
#include "app/services/deployment_settings.h"
#include "app/utils/sync_ids.h"
#include "platform/memory_preference_store.h"
#include "tests/fakes/fake_server.h"
#include "tools/support/settle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace vk::bench {

// The INSERT statements below spell user_id as a literal 1, so a change here has to be made there
// too.
inline constexpr qint64 kBenchUser = 1;
// Must equal the file name DBHelper uses inside its folder. With another name sqlite3_open would
// create an empty database, and the first UPDATE would end the bench.
inline const QString kLedgerFile = QStringLiteral("varno_kelto.db");

// Exits with code 3 on failure, so a bench never measures a half-made ledger.
inline void execSql(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sql failed: %s\n%s\n", error ? error : "?", sql);
        std::exit(3);
    }
}

// The ledger of one signed-in user in `dir`: `parties` parties, the default categories
// and `entries` entries spread over the parties, every row already synchronised.
inline void prepareSignedInLedger(const QString &dir, int parties, int entries)
{
    {
        // The inner block destroys the helper before the raw connection below opens the same file.
        auto prefs = std::make_shared<MemoryPreferenceStore>();
        DBHelper db(DBHelperOptions{.candidateDirs = [dir] { return QStringList{dir}; },
                                    .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                                    .preferences = prefs});
        UserModel user;
        user.id = kBenchUser;
        user.email = QStringLiteral("owner@example.com");
        user.name = QStringLiteral("Owner");
        // The lambda captures nothing and takes parameters instead: a coroutine's parameters live
        // in its frame, while captures would stay in the temporary closure.
        settle([](DBHelper &d, UserModel u) -> QCoro::Task<void> {
            co_await d.database();
            co_await d.insertUser(std::move(u));
            co_await d.getCategories(kBenchUser); // the default categories
        }(db, user));
    }
    sqlite3 *raw = nullptr;
    sqlite3_open(QDir(dir).filePath(kLedgerFile).toUtf8().constData(), &raw);
    // One transaction around all the inserts; otherwise SQLite would commit, and flush to disk,
    // after every row.
    execSql(raw, "BEGIN");
    // The categories came through the helper, so their status is set here; the rows inserted below
    // carry 'synced' from the start.
    execSql(raw, "UPDATE categories SET sync_status = 'synced'");
    sqlite3_stmt *p = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO parties (id, uuid, user_id, name, currency_id, archive, phone, created_at, updated_at, "
                       "device_id, sync_status) VALUES (?, ?, 1, ?, 16, 0, ?, '2025-01-01 10:00:00.000', "
                       "'2025-01-01T04:00:00.000Z', 'bench', 'synced')",
                       -1, &p, nullptr);
    // Ids run from 1 to parties without gaps, which the entries' party_id relies on.
    for (int i = 1; i <= parties; ++i) {
        const QByteArray uuid = newUuid().toUtf8();
        // Zero padding makes text order match number order up to 9999: party 7 becomes "Party
        // 0007", with phone "+880 1700000007".
        const QByteArray name = QStringLiteral("Party %1").arg(i, 4, 10, QLatin1Char('0')).toUtf8();
        const QByteArray phone = QStringLiteral("+880 17%1").arg(i, 8, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_int64(p, 1, i);
        sqlite3_bind_text(p, 2, uuid.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(p, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(p, 4, phone.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(p);
        // Makes the statement ready to run again. Bindings survive a reset, but each turn rebinds
        // every parameter.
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
        // Days stay within 1 to 28, so every month has them, and the month advances every 28
        // entries. Entry 30 gets day 3, month 2, and hour 6 below. Dates repeat after 28 × 12 =
        // 336 entries.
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
        // Deals entries out in turn, so parties must be at least 1 when there are entries. With 3
        // parties, entry 3 goes to party 1 and entry 4 to party 2.
        sqlite3_bind_int64(t, 3, 1 + i % parties);
        sqlite3_bind_text(t, 4, date.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(t, 5, at.constData(), -1, SQLITE_TRANSIENT);
        // Odd entries are credits and even ones debits, so exactly one of the two amounts is
        // non-zero.
        sqlite3_bind_double(t, 6, i % 2 ? 125.5 : 0);
        sqlite3_bind_double(t, 7, i % 2 ? 0 : 80.25);
        // The literal outlives the statement, so SQLite need not copy it as it does the per-row
        // buffers.
        sqlite3_bind_text(t, 8, "bench entry", -1, SQLITE_STATIC);
        sqlite3_step(t);
        sqlite3_reset(t);
    }
    sqlite3_finalize(t);
    execSql(raw, "COMMIT");
    sqlite3_close(raw);
}

// Column 1 of each table_info row is the column's name. A table that doesn't exist gives an empty
// list. Schema and table go into the SQL as they are, so pass plain identifiers.
inline QStringList columnsOf(sqlite3 *db, const QByteArray &schema, const QByteArray &table)
{
    QStringList names;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, QByteArray("PRAGMA " + schema + ".table_info(" + table + ")").constData(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        names.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 1))));
    sqlite3_finalize(s);
    return names;
}

// The server gets the device's rows of these tables (the columns both have).
inline void mirrorToServer(const QString &serverDb, const QString &ledgerDir, const QList<QByteArray> &tables)
{
    sqlite3 *raw = nullptr;
    sqlite3_open(serverDb.toUtf8().constData(), &raw);
    // Attaching puts both files on one connection, so a single INSERT ... SELECT can copy between
    // them.
    execSql(raw, QByteArray("ATTACH '" + QDir(ledgerDir).filePath(kLedgerFile).toUtf8() + "' AS device").constData());
    for (const QByteArray &table : tables) {
        const QStringList server = columnsOf(raw, "main", table);
        QStringList shared;
        for (const QString &c : columnsOf(raw, "device", table))
            if (server.contains(c))
                shared.append(c);
        // The same list names the target and source columns, so the two tables may order theirs
        // differently. If no column is shared, the statement is invalid and execSql() exits.
        const QByteArray list = shared.join(QStringLiteral(", ")).toUtf8();
        execSql(raw, QByteArray("INSERT INTO main." + table + " (" + list + ") SELECT " + list + " FROM device." + table)
                         .constData());
    }
    execSql(raw, "DETACH device");
    sqlite3_close(raw);
}

// Deployment settings (read from `base`) that send every request of the program to
// `server`.
inline QString writeDeployment(const QString &path, const QString &base, const test::FakeServer &server)
{
    QString error;
    auto settings = DeploymentSettings::load(base, &error);
    if (!settings) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(base), qPrintable(error));
        std::exit(2);
    }
    // Only these three settings are replaced; the rest keep their values from `base`.
    settings->serverEndpoint = server.formApiUrl();
    settings->apiKey = server.apiKey();
    settings->remoteConfigUrl = server.remoteConfigUrl();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(settings->toJson()) < 0)
        std::exit(2);
    return path;
}

// One bad part rejects the whole text, while empty parts are skipped: "0,,2" gives 0 and 2, "0,x"
// gives nothing. The upper bound is what a cpu_set_t can hold.
inline std::optional<QList<int>> parseCpus(const QString &text)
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

// The steady clock in nanoseconds: the program's frame reports use the same one.
inline qint64 steadyNowNs()
{
    // The clock's starting point is arbitrary, so only differences between its readings mean
    // anything.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An X server of the bench's own; stopped with it.
struct XServer {
    QProcess process;
    QString display;

    bool start()
    {
        // Tries displays 87 to 139, skipping any whose socket or lock file shows it is taken.
        for (int n = 87; n < 140; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            process.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                                    QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                                                    QStringLiteral("tcp"), QStringLiteral("-noreset")});
            // Waits up to 500 × 10 ms, about 5 seconds, for the display's socket to appear.
            for (int i = 0; i < 500 && process.state() != QProcess::NotRunning; ++i) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                    display = QStringLiteral(":%1").arg(n);
                    return true;
                }
                QThread::msleep(10);
            }
            // The same QProcess is reused for the next number, and it won't start again while the
            // old process runs.
            process.kill();
            process.waitForFinished(2000);
        }
        return false;
    }
    // Asks the server to end and allows it 3 seconds; QProcess's own destructor then kills one
    // that is still running.
    ~XServer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(3000);
        }
    }
};

// Takes a copy to sort. An even count averages the middle pair: 4, 1, 3, 2 gives 2.5.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Prints nothing without values, since there would be no minimum to dereference. The unit follows
// the number directly, so any space must be part of it.
inline void printStat(const char *what, const std::vector<double> &v, const char *unit)
{
    if (v.empty())
        return;
    std::printf("%-52s median %8.2f%s  range %.2f–%.2f  (%zu rounds)\n", what, median(v), unit,
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

} // namespace vk::bench
