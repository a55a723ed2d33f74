/*
 * Gives the database tests a real DBHelper on files in a temporary folder, with a fake clock and
 * fake preferences. Device wires these together, and DbTest makes one for each test. RawDb opens
 * the same file past the helper; raw() first asks the helper for the path, so the helper has
 * opened the database by then. The helper's tasks are run to their end with runTask.
 */
#pragma once

#include "app/database/db_helper.h"
#include "app/utils/sync_ids.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_preferences.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace vk::test {

// 2026-03-05T07:04:09.120Z
inline constexpr qint64 kFixedNow = 1772694249120000;

// A second, plain connection to a database file, for arranging and checking rows
// behind the helper's back.
class RawDb {
public:
    explicit RawDb(const QString &path)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path.toStdString();
        // Waits up to five seconds for a lock the helper's connection holds, instead of failing at
        // once as busy.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~RawDb() { sqlite3_close(m_db); }
    // A copy would close the same handle twice. raw() can still return one by value, as it is
    // built directly in the caller's variable.
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    void exec(const QString &sql)
    {
        char *error = nullptr;
        // Takes several statements separated by semicolons. The error text is allocated by SQLite
        // and must go back through sqlite3_free.
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql.toStdString() << ": " << (error ? error : "");
            sqlite3_free(error);
        }
    }

    // Every row, columns joined by "|", NULL written as "NULL".
    QStringList rows(const QString &sql)
    {
        QStringList out;
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(m_db);
            return out;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            QStringList cols;
            for (int i = 0; i < sqlite3_column_count(s); ++i)
                cols.append(sqlite3_column_type(s, i) == SQLITE_NULL
                                ? QStringLiteral("NULL")
                                : QString::fromUtf8(
                                      reinterpret_cast<const char *>(sqlite3_column_text(s, i))));
            out.append(cols.join(QLatin1Char('|')));
        }
        sqlite3_finalize(s);
        return out;
    }

    // Answers the whole first row, joined if it has several columns. No row and an empty text look
    // the same.
    QString scalar(const QString &sql)
    {
        const QStringList r = rows(sql);
        return r.isEmpty() ? QString() : r.first();
    }

private:
    sqlite3 *m_db = nullptr;
};

// One device: its own folder, clock, preferences and identity.
struct Device {
    explicit Device(const QStringList &dirs)
        : clock(std::make_shared<FakeClock>(kFixedNow, 3600)),
          prefs(std::make_shared<FakePreferenceStore>()),
          identity(std::make_shared<DeviceIdentity>(prefs)),
          db(std::make_unique<DBHelper>(DBHelperOptions{
              .candidateDirs = [dirs] { return dirs; },
              .deviceIdentity = identity,
              .clock = clock,
              .preferences = prefs,
          }))
    {
    }

    QString deviceId() { return runTask(identity->get()); }

    // The order of these members matters: identity is built from prefs, and db from the other
    // three.
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakePreferenceStore> prefs;
    std::shared_ptr<DeviceIdentity> identity;
    std::unique_ptr<DBHelper> db;
};

class DbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        device = std::make_unique<Device>(QStringList{tmp.filePath(QStringLiteral("db"))});
    }

    DBHelper &db() { return *device->db; }
    QString path() { return runTask(db().database()); }
    RawDb raw() { return RawDb(path()); }

    // Declared before device, so the helper is destroyed before its folder is removed.
    QTemporaryDir tmp;
    std::unique_ptr<Device> device;
};

// A file that is missing or cannot be opened gives the same empty bytes as an empty one.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a task that must fail with DatabaseError and answers the error.
template <class T>
DatabaseError expectDatabaseError(QCoro::Task<T> task)
{
    // Any other exception passes through and fails the test. When nothing is thrown, the failure
    // is recorded and an empty error lets the caller go on.
    try {
        runTask(std::move(task));
    } catch (const DatabaseError &e) {
        return e;
    }
    ADD_FAILURE() << "no DatabaseError";
    return DatabaseError(QString());
}

} // namespace vk::test
