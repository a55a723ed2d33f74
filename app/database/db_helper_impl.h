/*
 * Runs database work as jobs on one worker thread, with a connection that the first job opens and
 * later ones reuse. A ledger write passes through `writeLedger`, which stamps the record on the
 * caller's side, turns it into a map and hands it to `run`; `run` queues the job, and the job
 * calls `open` before touching SQL. Time, device identity and preferences come from the options,
 * or from the process-wide services where those are empty.
 */
#pragma once

// The worker, its one connection and the stamps of a DBHelper; only db_helper.cpp
// includes it.

#include "app/database/change_log.h"
#include "app/database/db_helper.h"
#include "app/database/db_schema.h"
#include "app/database/db_worker.h"
#include "app/database/ledger_location.h"
#include "app/database/ledger_reader.h"
#include "app/database/record_writes.h"
#include "app/database/sqlite_connection.h"
#include "app/utils/diagnostics.h"
#include "app/utils/server_clock.h"
#include "app/utils/time_stamps.h"
#include "platform/services.h"

#include <QCoroFuture>
#include <QMutex>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <type_traits>

namespace vk {

// The preference that holds back the default categories of a user id.
inline const QString kDefaultsHeld = QStringLiteral("default_categories_held_for");

struct DBHelper::Impl {
    explicit Impl(DBHelperOptions o) : options(std::move(o)) {}

    DBHelperOptions options;
    DbWorker worker;
    // Touched only on the worker thread.
    std::unique_ptr<SqliteConnection> conn;
    // The rows the connection inserted, updated or deleted, from its update hook.
    ChangeLog changes;
    mutable QMutex pathMutex;
    QString path;

    // The clock, identity and preferences getters look at the options on each call and return
    // references, so nothing is cached here.
    const Clock &clockRef() const { return options.clock ? *options.clock : vk::clock(); }
    DeviceIdentity &identity() const
    {
        return options.deviceIdentity ? *options.deviceIdentity : DeviceIdentity::instance();
    }
    PreferenceStore &prefs() const
    {
        return options.preferences ? *options.preferences : vk::preferences();
    }
    // Stamps follow the server's clock once its replies have told it.
    QString nowUtc() const
    {
        const ServerClock &server = options.serverClock ? *options.serverClock : *ServerClock::process();
        return formatUtcStamp(server.correct(clockRef().nowMicros()));
    }
    QString nowLocal() const
    {
        // One reading serves both the offset and the text, so a change of offset between two
        // readings cannot mix them. Unlike `nowUtc`, this stays on the device's clock.
        const Micros now = clockRef().nowMicros();
        return formatLocalStamp(now, clockRef().utcOffsetSeconds(now));
    }

    // Worker thread: the first usable candidate folder; an existing file that fails
    // stops here, so start-up never moves on to an empty ledger elsewhere.
    SqliteConnection &open()
    {
        if (conn)
            return *conn;
        sqlite3_initialize();
        const QString file = ledger::openLedger(options.candidateDirs, [this](const QString &candidate) {
            // Assigned only when the schema opens without throwing; after a failure `conn` stays
            // null and the next job tries again.
            conn = DbSchema::open(candidate, [this] { return nowUtc(); });
            // Hooked after the schema step, so rows seeded or migrated there are not logged.
            // SQLite keeps the raw address of `changes`, and the callback must not use the
            // connection itself.
            sqlite3_update_hook(
                conn->handle(),
                [](void *self, int, const char *, const char *table, sqlite3_int64 rowId) {
                    static_cast<ChangeLog *>(self)->noteWrite(table, rowId);
                },
                &changes);
        });
        QMutexLocker lock(&pathMutex);
        path = file;
        return *conn;
    }

    QCoro::Task<ledger::CategoryStamps> categoryStamps(qint64 userId)
    {
        ledger::CategoryStamps out{nowUtc(), nowLocal(), {}};
        try {
            // With 7 held, user 7 gets false and user 8 true; with nothing stored the 0 lets every
            // nonzero id through.
            out.mayCreate = prefs().getInt(kDefaultsHeld).value_or(0) != userId;
        } catch (const std::exception &e) {
            diag(QStringLiteral("[DB] Could not read whether the default categories are held: ")
                 + QString::fromUtf8(e.what()));
        }
        out.device = co_await identity().get();
        co_return out;
    }

    template <class Fn>
    auto run(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn, SqliteConnection &>>
    {
        using R = std::invoke_result_t<Fn, SqliteConnection &>;
        // `std::function` needs a copyable closure, so `fn` must not capture move-only values.
        // Opening inside the job brings its errors to the `co_await` below.
        QFuture<R> future = worker.submit<R>(
            std::function<R()>([this, fn = std::move(fn)]() mutable -> R { return fn(open()); }));
        if constexpr (std::is_void_v<R>)
            co_await future;
        else
            co_return co_await future;
    }

    struct Stamp {
        QString updatedAt;
        QString deviceId;
    };
    QCoro::Task<std::optional<Stamp>> stamp(WriteOptions options)
    {
        if (options.keepServerStamps)
            co_return std::nullopt;
        // Read before the wait for the identity, so a slow lookup does not shift the time of the
        // write.
        QString at = nowUtc();
        QString device = co_await identity().get();
        co_return Stamp{std::move(at), std::move(device)};
    }

    template <class Model, class Changes>
    QCoro::Task<qint64> writeLedger(records::LedgerTable t, Model record, WriteOptions options)
    {
        if (auto s = co_await stamp(options))
            record = record.copyWith(Changes{.updatedAt = s->updatedAt, .deviceId = s->deviceId});
        // Built after stamping, so the map carries the new values.
        RowMap map = record.toMap();
        const qint64 userId = record.userId;
        const bool followUuid = !options.keepServerStamps;
        auto job = [t, map = std::move(map), userId, followUuid, onlyIf = options.onlyIf](SqliteConnection &c) {
            return records::writeRecord(c, t, map, userId, followUuid, onlyIf);
        };
        co_return co_await run(std::move(job));
    }
};

} // namespace vk
