/*
 * Builds SQLite files in temporary folders, lets a Device or DBHelper open them, and reads the
 * outcome back through RawDb, so the schema is judged from outside the code under test. A fresh
 * file is compared line by line with a stored listing, while files of older versions are generated
 * from one table of columns and compared with a fresh file after their upgrade. A fixture has to
 * be in place before the helper opens its folder, or there would be nothing to upgrade. The
 * remaining tests cover opens that must fail without changing the file, and the order in which
 * folders are tried.
 */
#include "tests/database/db_fixture.h"

#include "app/database/db_schema.h"

#include "platform/platform.h"
#include "platform/user_folders.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

using namespace vk;
using namespace vk::test;

namespace {

// Tables, columns (cid|name|type|notnull|quoted default|pk), indexes and currency rows.
QStringList listing(RawDb &raw)
{
    QStringList out;
    out.append(QStringLiteral("user_version ") + raw.scalar(QStringLiteral("PRAGMA user_version")));
    // Tables come in their sqlite_master order, not by name, so a changed creation order shows up
    // as a difference. SQLite's own tables, such as sqlite_sequence behind AUTOINCREMENT, are left
    // out.
    const QStringList tables = raw.rows(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "ORDER BY rowid"));
    for (const QString &t : tables) {
        const bool autoincrement = raw.scalar(QStringLiteral("SELECT instr(sql, 'AUTOINCREMENT') > 0 "
                                                             "FROM sqlite_master WHERE name = '%1'")
                                                  .arg(t)) == QLatin1String("1");
        out.append(QStringLiteral("table ") + t
                   + (autoincrement ? QStringLiteral(" autoincrement") : QString()));
        // quote keeps a missing default distinct from a text one: no default lists as NULL, while
        // the default 'active' lists as '''active'''.
        for (const QString &c : raw.rows(QStringLiteral("SELECT cid, name, type, \"notnull\", "
                                                        "quote(dflt_value), pk FROM pragma_table_info('%1')")
                                             .arg(t)))
            out.append(QStringLiteral("  ") + c);
    }
    // A second pass, so that index lines follow the last table. It also meets the automatic
    // indexes SQLite makes for UNIQUE columns, such as the one on users.email.
    for (const QString &t : tables) {
        for (const QString &index : raw.rows(
                 QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list('%1') ORDER BY name")
                     .arg(t))) {
            // Rows arrive as fields joined by bars: idx_users_uuid|1 gives the name before the
            // bar, and the trailing |1 becomes the word unique below.
            const QString name = index.section(QLatin1Char('|'), 0, 0);
            const QStringList cols = raw.rows(
                QStringLiteral("SELECT name FROM pragma_index_info('%1') ORDER BY seqno").arg(name));
            out.append(QStringLiteral("index ") + name + QStringLiteral(" on ") + t
                       + QStringLiteral("(") + cols.join(QLatin1Char(',')) + QStringLiteral(")")
                       + (index.endsWith(QStringLiteral("|1")) ? QStringLiteral(" unique")
                                                               : QString()));
        }
    }
    for (const QString &row : raw.rows(QStringLiteral("SELECT * FROM currencies ORDER BY rowid")))
        out.append(QStringLiteral("currency ") + row);
    return out;
}

QStringList golden()
{
    QFile f(QStringLiteral(VK_DB_GOLDEN_DIR "/schema_v9.txt"));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a list. After a failed open the list ends up empty, so the caller's comparison fails too.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Each table's columns as a set of "name type default", ignoring their order
// (upgrades append columns at the end).
QSet<QString> columnSet(RawDb &raw, const QString &table)
{
    // Type, default, NOT NULL flag and key position are part of the text, so a column that exists
    // but differs in one of them still fails the comparison.
    QSet<QString> out;
    for (const QString &c : raw.rows(QStringLiteral("SELECT name, type, dflt_value, \"notnull\", pk "
                                                    "FROM pragma_table_info('%1')")
                                         .arg(table)))
        out.insert(c);
    return out;
}

// Schema 9 column by column, each with the version that brought it, so a fixture
// of any older version is schema 9 minus the later columns.
struct ColumnDef {
    const char *table;
    const char *definition;
    // Zero puts the column into fixtures of any version, because the filter is since <= version.
    int since = 0;
};

// The order inside a table is the column order of the fixture. At version 7 parties lacks uuid,
// updated_at and device_id, which came with 8, while users already has user_plan and plan_expire.
// A column added to the schema needs an entry here with its version, or fixtures of the current
// version would lack it.
const ColumnDef kColumns[] = {
    {"users", "id INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"users", "uuid TEXT", 9},
    {"users", "email TEXT UNIQUE NOT NULL"},
    {"users", "name TEXT"},
    {"users", "mobile TEXT"},
    {"users", "address TEXT"},
    {"users", "password TEXT"},
    {"users", "device_token TEXT"},
    {"users", "primary_currency_id INTEGER DEFAULT 16"},
    {"users", "secend_currency_id INTEGER DEFAULT 207"},
    {"users", "role TEXT DEFAULT 'User'"},
    {"users", "status TEXT DEFAULT 'active'", 4},
    {"users", "user_plan TEXT DEFAULT 'free'", 7},
    {"users", "plan_expire TEXT DEFAULT NULL", 7},
    {"users", "created_at TEXT"},
    {"users", "updated_at TEXT", 9},
    {"users", "device_id TEXT DEFAULT ''", 9},
    {"currencies", "id INTEGER PRIMARY KEY"},
    {"currencies", "country_name TEXT NOT NULL"},
    {"currencies", "country_code TEXT NOT NULL"},
    {"currencies", "currency_code TEXT NOT NULL"},
    {"currencies", "currency_name TEXT NOT NULL"},
    {"currencies", "currency_symbol TEXT NOT NULL"},
    {"currencies", "symbol_native TEXT"},
    {"currencies", "decimal_digits INTEGER DEFAULT 2"},
    {"currencies", "exchange_rate REAL DEFAULT 1.0"},
    {"currencies", "status TEXT DEFAULT 'active'"},
    {"currencies", "phone_code TEXT DEFAULT ''", 2},
    {"currencies", "created_at TEXT"},
    {"currencies", "updated_at TEXT"},
    {"parties", "id INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"parties", "uuid TEXT", 8},
    {"parties", "user_id INTEGER NOT NULL"},
    {"parties", "name TEXT NOT NULL"},
    {"parties", "currency_id INTEGER DEFAULT 16"},
    {"parties", "archive INTEGER DEFAULT 0"},
    {"parties", "phone TEXT"},
    {"parties", "address TEXT"},
    {"parties", "created_at TEXT"},
    {"parties", "updated_at TEXT", 8},
    {"parties", "device_id TEXT DEFAULT ''", 8},
    {"parties", "sync_status TEXT DEFAULT 'synced'"},
    {"categories", "id INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"categories", "uuid TEXT", 8},
    {"categories", "user_id INTEGER NOT NULL"},
    {"categories", "name TEXT NOT NULL"},
    {"categories", "created_at TEXT"},
    {"categories", "updated_at TEXT", 8},
    {"categories", "device_id TEXT DEFAULT ''", 8},
    {"categories", "sync_status TEXT DEFAULT 'synced'"},
    {"transactions", "id INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"transactions", "uuid TEXT", 8},
    {"transactions", "user_id INTEGER NOT NULL"},
    {"transactions", "party_id INTEGER"},
    {"transactions", "date_str TEXT"},
    {"transactions", "trans_datetime TEXT"},
    {"transactions", "credit REAL DEFAULT 0.0"},
    {"transactions", "debit REAL DEFAULT 0.0"},
    {"transactions", "note TEXT"},
    {"transactions", "category_id INTEGER"},
    {"transactions", "created_at TEXT"},
    {"transactions", "updated_at TEXT", 8},
    {"transactions", "device_id TEXT DEFAULT ''", 8},
    {"transactions", "sync_status TEXT DEFAULT 'synced'"},
    {"notes", "id INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"notes", "uuid TEXT", 8},
    {"notes", "user_id INTEGER NOT NULL"},
    {"notes", "title TEXT"},
    {"notes", "content TEXT"},
    {"notes", "note_date TEXT"},
    {"notes", "pined INTEGER DEFAULT 0"},
    {"notes", "created_at TEXT"},
    {"notes", "updated_at TEXT", 8},
    {"notes", "device_id TEXT DEFAULT ''", 8},
    {"notes", "sync_status TEXT DEFAULT 'synced'"},
    {"app_settings", "id INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"app_settings", "setting_key TEXT UNIQUE NOT NULL"},
    {"app_settings", "setting_value TEXT"},
    {"app_settings", "created_at TEXT"},
};

// The names must equal the table texts in kColumns, as the two are matched by string. The upgrade
// test walks this list too, so a table left out here is neither built nor compared.
const char *const kTables[] = {"users", "currencies", "parties", "categories",
                               "transactions", "notes", "app_settings"};

// An old-version file with a few rows that show which steps ran.
void buildFixture(const QString &path, int version)
{
    RawDb raw(path);
    raw.exec(QStringLiteral("BEGIN"));
    for (const char *table : kTables) {
        QStringList cols;
        for (const auto &c : kColumns)
            if (qstrcmp(c.table, table) == 0 && c.since <= version)
                cols.append(QString::fromLatin1(c.definition));
        raw.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(table), cols.join(u", ")));
    }
    if (version < 6)
        raw.exec(QStringLiteral("CREATE TABLE reminders (id INTEGER PRIMARY KEY, party_id INTEGER)"));
    // The uuid indexes come with their columns: 8 for these four tables, 9 for users. Indexes on
    // user_id and on unsynced rows are not built at any version, which lets a version 9 fixture
    // show that an open adds them.
    if (version >= 8)
        for (const char *t : {"parties", "categories", "transactions", "notes"})
            raw.exec(QStringLiteral("CREATE UNIQUE INDEX idx_%1_uuid ON %1(uuid)").arg(QLatin1String(t)));
    if (version >= 9)
        raw.exec(QStringLiteral("CREATE UNIQUE INDEX idx_users_uuid ON users(uuid)"));

    // phone_code exists from version 2, so below that its name and both values must drop out of
    // the INSERT together. The rate 118.5 and the code +999 differ from the seeded 120.0 and +1,
    // so a later read shows whether the upgrade overwrote them.
    const bool phone = version >= 2;
    // A built-in id whose values came from the server, and a server-only currency.
    raw.exec(QStringLiteral("INSERT INTO currencies (id, country_name, country_code, currency_code, "
                            "currency_name, currency_symbol, exchange_rate%1) VALUES "
                            "(209, 'United States', 'US', 'USD', 'US Dollar', '$', 118.5%2), "
                            "(500, 'Atlantis', 'AT', 'ATL', 'Atlantean Pearl', 'P', 7%3)")
                 .arg(phone ? u", phone_code" : u"", phone ? u", '+999'" : u"",
                      phone ? u", '+500'" : u""));
    // An empty plan where the column already exists: an upgrade from below 7 ends with the default
    // 'free', one from 7 or above must keep the empty text.
    raw.exec(QStringLiteral("INSERT INTO users (id, email, name%1) VALUES (3, 'a@x.org', 'Ann'%2)")
                 .arg(version >= 7 ? u", user_plan" : u"", version >= 7 ? u", ''" : u""));
    const bool syncCols = version >= 8;
    // The parties get ids 300001 to 300003. From version 8 the first has a uuid and the others
    // NULL, which a unique index in SQLite accepts more than once.
    for (int i = 1; i <= 3; ++i) {
        raw.exec(QStringLiteral("INSERT INTO parties (id, user_id, name%1) VALUES (%2, 3, 'P%2'%3)")
                     .arg(syncCols ? u", uuid" : u"")
                     .arg(300000 + i)
                     .arg(syncCols ? (i == 1 ? QStringLiteral(", 'kept-uuid'") : QStringLiteral(", NULL"))
                                   : QString()));
        raw.exec(QStringLiteral("INSERT INTO notes (user_id, title) VALUES (3, 'N%1')").arg(i));
    }
    raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    raw.exec(QStringLiteral("COMMIT"));
}

// Lower case and anchored at both ends. The third group must begin with 4, the version digit, and
// the fourth with 8, 9, a or b, the variant.
QRegularExpression uuidForm()
{
    return QRegularExpression(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
}

} // namespace

TEST_F(DbTest, FreshFileMatchesTheGoldenListing)
{
    const QString file = path();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("varno_kelto.db"));
    RawDb r(file);
    EXPECT_EQ(listing(r), golden());

    // Spot values, so a wrong golden file cannot hide a wrong seed.
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT currency_code, currency_symbol, exchange_rate, "
                                      "phone_code FROM currencies WHERE id = 16")),
              QStringLiteral("BDT|৳|1.0|+880"));
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT exchange_rate, phone_code FROM currencies WHERE id = 207")),
              QStringLiteral("32.6|+971"));
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT exchange_rate, phone_code FROM currencies WHERE id = 209")),
              QStringLiteral("120.0|+1"));
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT phone_code FROM currencies WHERE id = 4")), QString());
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT COUNT(*) FROM currencies")), QStringLiteral("55"));
    EXPECT_EQ(runTask(db().getSetting()), std::nullopt);
}

// The reads of pending rows go through the partial index of their table, which holds
// only those rows, with and without the planner's statistics; a file that lacks the
// index gets it at the next open, its version and rows left as they were.
TEST_F(DbTest, PendingRowsAreReadThroughTheIndexHoldingOnlyThem)
{
    const QString file = path();
    {
        RawDb r(file);
        // A recursive counter fills 2000 rows for user 7. Of these 500, 1000, 1500 and 2000 are
        // divisible by 500, so four rows are pending, the count expected after reopening.
        r.exec(QStringLiteral("INSERT INTO transactions (user_id, uuid, sync_status) "
                              "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2000) "
                              "SELECT 7, 'u' || x, CASE WHEN x % 500 = 0 THEN 'pending_update' ELSE 'synced' END FROM n"));
        // Leaves a version 9 file without one of its indexes, a gap that the version number alone
        // would not reveal.
        r.exec(QStringLiteral("DROP INDEX idx_transactions_unsynced"));
    }
    // Reset first: the assignment below builds the new device before it releases the old one, so
    // without this line two of them would hold the same file for a moment.
    device.reset();
    device = std::make_unique<Device>(QStringList{tmp.filePath(QStringLiteral("db"))});
    EXPECT_EQ(runTask(db().countPendingSyncRows(7)), 4);
    EXPECT_EQ(runTask(db().getPendingSyncRows(QStringLiteral("transactions"), 7)).size(), 4);

    RawDb r(path());
    EXPECT_EQ(r.scalar(QStringLiteral("PRAGMA user_version")), QStringLiteral("9"));
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT COUNT(*) FROM transactions")), QStringLiteral("2000"));
    // The pass without statistics has to come first, since ANALYZE stores them in the file and
    // later plans would use them.
    for (const bool analysed : {false, true}) {
        if (analysed)
            r.exec(QStringLiteral("ANALYZE"));
        for (const char *table : {"categories", "parties", "transactions", "notes"}) {
            for (const char *select : {"SELECT COUNT(*) FROM ", "SELECT * FROM "}) {
                // The condition comes from DbSchema itself. SQLite uses a partial index when the
                // query's condition implies that of the index, so rewording one side can cost the
                // index.
                const QString query = QLatin1String(select) + QLatin1String(table)
                                      + QLatin1String(DbSchema::kPendingRowsWhere);
                SCOPED_TRACE(query.toStdString() + (analysed ? " (analysed)" : ""));
                const QStringList plan = r.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + query);
                ASSERT_EQ(plan.size(), 1);
                // Matches both USING INDEX and USING COVERING INDEX, and the user_id=? part tells
                // a search by user from a scan through the index.
                EXPECT_TRUE(plan.first().contains(QStringLiteral("INDEX idx_%1_unsynced (user_id=?)").arg(table)))
                    << plan.first().toStdString();
            }
        }
    }
}

// Version 9 stands for a file made elsewhere without the local indexes: it gets the
// indexes and nothing else.
TEST_F(DbTest, UpgradesEndAtSchemaNineWithTheStepsTheirVersionNeeds)
{
    QTemporaryDir freshDir;
    Device fresh(QStringList{freshDir.path()});
    RawDb reference(runTask(fresh.db->database()));

    // The versions lie on both sides of the steps checked below: 1 needs them all, 5 is past the
    // currency steps, 7 also past the table removal and the plan columns, 8 still needs the users'
    // sync columns, and 9 the local indexes alone.
    for (const int version : {1, 5, 7, 8, 9}) {
        SCOPED_TRACE(version);
        QTemporaryDir dir;
        buildFixture(QDir(dir.path()).filePath(QStringLiteral("varno_kelto.db")), version);
        // Hides the fixture's member of the same name for the rest of the loop body, so device.db
        // here is the helper of the temporary folder.
        Device device(QStringList{dir.path()});
        RawDb r(runTask(device.db->database()));

        EXPECT_EQ(r.scalar(QStringLiteral("PRAGMA user_version")), QStringLiteral("9"));
        for (const char *table : kTables)
            EXPECT_EQ(columnSet(r, QString::fromLatin1(table)),
                      columnSet(reference, QString::fromLatin1(table)))
                << table;
        // The pattern leaves out SQLite's automatic indexes. The same full list is expected for
        // each starting version, including those whose fixture already had some of the uuid
        // indexes.
        EXPECT_EQ(r.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                                        "AND name LIKE 'idx_%' ORDER BY name")),
                  (QStringList{"idx_categories_unsynced", "idx_categories_user_id", "idx_categories_uuid",
                               "idx_notes_unsynced", "idx_notes_user_id", "idx_notes_uuid",
                               "idx_parties_unsynced", "idx_parties_user_id", "idx_parties_uuid",
                               "idx_transactions_unsynced", "idx_transactions_user_datetime",
                               "idx_transactions_user_id", "idx_transactions_uuid", "idx_users_uuid"}));
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'reminders'")),
                  QStringLiteral("0"));

        // Below 2 overwrites the built-in phone codes; below 3 adds missing built-ins
        // but keeps the server's values of the ones there.
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT exchange_rate, phone_code FROM currencies WHERE id = 209")),
                  version < 2 ? QStringLiteral("118.5|+1") : QStringLiteral("118.5|+999"));
        // 209 is one of the 55 built-ins and 500 is not, so adding the missing ones gives 55 + 1 =
        // 56. From version 3 on, the two fixture rows stay alone.
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT COUNT(*) FROM currencies")),
                  version < 3 ? QStringLiteral("56") : QStringLiteral("2"));
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT exchange_rate FROM currencies WHERE id = 500")),
                  QStringLiteral("7.0"));

        // From version 7 on the fixture stored an empty plan, and in Qt a null QString compares
        // equal to an empty one.
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT user_plan FROM users")),
                  version < 7 ? QStringLiteral("free") : QString());

        // Uuids: filled per row, distinct, of version-4 form; existing ones kept.
        // A version-8 file already had its ledger uuids and keeps its NULLs.
        const QStringList partyUuids =
            r.rows(QStringLiteral("SELECT IFNULL(uuid, 'NULL') FROM parties ORDER BY id"));
        if (version < 8) {
            ASSERT_EQ(partyUuids.size(), 3);
            for (const QString &u : partyUuids)
                EXPECT_TRUE(uuidForm().match(u).hasMatch()) << u.toStdString();
            EXPECT_EQ(QSet<QString>(partyUuids.begin(), partyUuids.end()).size(), 3);
            // The expected time is a fixed text, so the upgrade has to take its stamp from a clock
            // the tests control and not from the system time.
            EXPECT_EQ(r.scalar(QStringLiteral("SELECT DISTINCT updated_at FROM notes")),
                      QStringLiteral("2026-03-05T07:04:09.120Z"));
        } else {
            EXPECT_EQ(partyUuids, (QStringList{"kept-uuid", "NULL", "NULL"}));
        }
        if (version < 9) {
            EXPECT_TRUE(uuidForm().match(r.scalar(QStringLiteral("SELECT uuid FROM users"))).hasMatch());
            // The trailing bar is followed by an empty device_id, the default of the new column.
            EXPECT_EQ(r.scalar(QStringLiteral("SELECT updated_at, device_id FROM users")),
                      QStringLiteral("2026-03-05T07:04:09.120Z|"));
        } else {
            EXPECT_EQ(r.scalar(QStringLiteral("SELECT uuid, updated_at FROM users")), QStringLiteral("NULL|NULL"));
        }

        // The upgraded file works through the helper.
        EXPECT_EQ(runTask(device.db->getNotes(3)).size(), 3);
    }
}

TEST_F(DbTest, AnExistingFileThatFailsStopsTheOpenAndStaysByteIdentical)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> build;
    };
    const Case cases[] = {
        // Version 0 with tables: the creation's statements collide with them.
        {"version 0 with a users table",
         [](const QString &p) { RawDb(p).exec(QStringLiteral("CREATE TABLE users (id INTEGER)")); }},
        // Duplicate uuids in the last table: the upgrade fails after altering the others.
        {"upgrade failing at the last uuid index",
         [](const QString &p) {
             // At version 7 notes has no uuid column yet, so it is added by hand and the three
             // rows get the same value, over which no unique index can be built.
             buildFixture(p, 7);
             RawDb r(p);
             r.exec(QStringLiteral("ALTER TABLE notes ADD COLUMN uuid TEXT"));
             r.exec(QStringLiteral("UPDATE notes SET uuid = 'same'"));
         }},
        {"not a database",
         [](const QString &p) {
             // The file is not left empty, since SQLite takes an empty file for a new database and
             // would open it.
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(4096, 'x'));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The second folder is usable and would be the next one tried. It must stay without a
        // database file, because falling back to it would show an empty ledger while the real one
        // lies in the first.
        QTemporaryDir first, second;
        const QString file = QDir(first.path()).filePath(QStringLiteral("varno_kelto.db"));
        c.build(file);
        const QByteArray before = fileBytes(file);
        Device device(QStringList{first.path(), second.path()});

        const DatabaseError e = expectDatabaseError(device.db->database());
        EXPECT_EQ(e.kind(), DatabaseError::Kind::open);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not open the database file ") + file
                                           + QStringLiteral(": ")))
            << e.message().toStdString();
        EXPECT_EQ(fileBytes(file), before);
        EXPECT_FALSE(QFileInfo::exists(QDir(second.path()).filePath(QStringLiteral("varno_kelto.db"))));
        // Later operations fail the same way; nothing moves on to an empty ledger.
        EXPECT_EQ(expectDatabaseError(device.db->getParties(3)).kind(), DatabaseError::Kind::open);
    }
}

TEST_F(DbTest, ANewerVersionOpensWithoutRewritingItsVersion)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("varno_kelto.db"));
    buildFixture(file, 9);
    RawDb(file).exec(QStringLiteral("PRAGMA user_version = 10"));
    const QByteArray before = fileBytes(file);

    Device device(QStringList{dir.path()});
    EXPECT_EQ(runTask(device.db->database()), file);
    EXPECT_EQ(runTask(device.db->readPragma(QStringLiteral("user_version"))), QStringLiteral("10"));
    // The fixture lacks the local indexes that an open adds at version 9, so equal bytes also show
    // that a file of a newer version gets none of them.
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_EQ(runTask(device.db->getParties(3)).size(), 3);
}

TEST_F(DbTest, FolderFallbackSkipsBlockedFoldersAndReportsEach)
{
    // Regular files stand where folders should be (permissions block nothing for root).
    const QString blocker = tmp.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString a = blocker;                                 // the folder is a file
    const QString b = blocker + QStringLiteral("/support");    // its parent is a file
    const QString c = tmp.filePath(QStringLiteral("docs/VarnoKelto"));
    const QString folderWithDbFolder = tmp.filePath(QStringLiteral("taken"));
    // A folder bearing the database's name: its parent exists and can be written to, yet no file
    // can be opened at that path.
    ASSERT_TRUE(QDir().mkpath(folderWithDbFolder + QStringLiteral("/varno_kelto.db")));

    {
        // Three unusable entries stand before the good one, and docs/VarnoKelto does not exist
        // yet, so the helper has to create it.
        Device device(QStringList{a, b, folderWithDbFolder, c});
        EXPECT_EQ(runTask(device.db->database()), c + QStringLiteral("/varno_kelto.db"));
    }
    {
        Device device(QStringList{a, b, folderWithDbFolder});
        const DatabaseError e = expectDatabaseError(device.db->database());
        EXPECT_EQ(e.kind(), DatabaseError::Kind::open);
        const QString prefix = QStringLiteral("Could not open the database in any writable location: ");
        ASSERT_TRUE(e.message().startsWith(prefix)) << e.message().toStdString();
        const QStringList entries = e.message().mid(prefix.size()).split(QStringLiteral(" | "));
        ASSERT_EQ(entries.size(), 3) << e.message().toStdString();
        EXPECT_TRUE(entries[0].startsWith(a + QStringLiteral(": ")));
        EXPECT_TRUE(entries[1].startsWith(b + QStringLiteral(": ")));
        EXPECT_TRUE(entries[2].startsWith(folderWithDbFolder + QStringLiteral(": ")));
        // section from field 1 on returns what follows the first colon and space, so a folder
        // listed without a cause fails here.
        for (const QString &entry : entries)
            EXPECT_GT(entry.section(QStringLiteral(": "), 1).size(), 0) << entry.toStdString();

        // A failed open keeps nothing: once a folder is usable, the next call opens.
        QFile::remove(blocker);
        // With the blocking file gone the path can be made into a folder. The list is tried from
        // its start again, so the first entry wins.
        EXPECT_EQ(runTask(device.db->database()), a + QStringLiteral("/varno_kelto.db"));
    }
    {
        Device device(QStringList{});
        EXPECT_EQ(expectDatabaseError(device.db->database()).message(),
                  QStringLiteral("Could not open the database in any writable location: "));
    }
}

TEST_F(DbTest, DefaultFoldersAreTriedInOrder)
{
    struct Folders : UserFolders {
        QString root;
        // Flipped near the end of the test, which works because the test and the provider share
        // one object.
        bool documentsFail = false;
        QString applicationSupport() const override { return root + QStringLiteral("/support"); }
        QString documents() const override
        {
            if (documentsFail)
                throw std::runtime_error("no documents folder");
            return root + QStringLiteral("/docs");
        }
        QString temporary() const override { return root + QStringLiteral("/private-tmp"); }
        QString applicationData() const override { return root; }
    };
    auto folders = std::make_shared<Folders>();
    folders->root = tmp.path();
    ScopedProvide<UserFolders> provide(folders);
    // The current folder belongs to the whole process, so a destructor puts it back even when an
    // ASSERT leaves the test early. The path is saved on construction, which therefore has to come
    // before setCurrent.
    struct RestoreCwd {
        QString path = QDir::currentPath();
        ~RestoreCwd() { QDir::setCurrent(path); }
    } restoreCwd;
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("cwd"))));
    QDir::setCurrent(tmp.filePath(QStringLiteral("cwd")));
    const auto block = [](const QString &path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    // No folder list is passed, so the defaults apply. The helper ends with the call, which lets
    // the test delete its folder before the next one.
    const auto openedIn = [] {
        DBHelper db(DBHelperOptions{.deviceIdentity = std::make_shared<DeviceIdentity>(
                                        std::make_shared<FakePreferenceStore>())});
        return QFileInfo(runTask(db.database())).absolutePath();
    };

    // The working folder plays no part: its `databases` folder is never made.
    EXPECT_EQ(openedIn(), tmp.filePath(QStringLiteral("support")));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("cwd/databases"))));
    QDir(tmp.filePath(QStringLiteral("support"))).removeRecursively();
    // A ledger in a `databases` folder another user made, open to everyone, is not
    // taken along.
    const QString shared = tmp.filePath(QStringLiteral("cwd/databases"));
    ASSERT_TRUE(QDir().mkpath(shared));
    block(shared + QStringLiteral("/varno_kelto.db"));
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 65534, 65534), 0) << "needs root";
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    EXPECT_EQ(openedIn(), tmp.filePath(QStringLiteral("support")));
    EXPECT_TRUE(QFileInfo::exists(shared + QStringLiteral("/varno_kelto.db")));
    QDir(tmp.filePath(QStringLiteral("support"))).removeRecursively();
    QDir(shared).removeRecursively();
    // A file now stands in place of the first default folder, so the next one is used: the
    // documents folder, below which the helper adds VarnoKelto.
    block(tmp.filePath(QStringLiteral("support")));
    EXPECT_EQ(openedIn(), tmp.filePath(QStringLiteral("docs/VarnoKelto")));
    // A lookup that fails adds nothing; the private temporary folder comes last.
    folders->documentsFail = true;
    // The first folder is still blocked and documents() throws, which costs one candidate but does
    // not end the search.
    EXPECT_EQ(openedIn(), tmp.filePath(QStringLiteral("private-tmp")));
}
