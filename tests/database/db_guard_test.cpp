// Rows of another account, foreign folders, protected files and unknown versions.
#include "tests/database/db_fixture.h"

#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace vk;
using namespace vk::test;

namespace {

// The uuid doubles as the name, which keeps rows easy to tell apart. Without an id the helper has
// to pick one.
PartyModel party(qint64 user, const QString &uuid, std::optional<qint64> id = std::nullopt)
{
    return PartyModel{.id = id, .uuid = uuid, .userId = user, .name = uuid,
                      .syncStatus = QStringLiteral("synced")};
}

// On failure it gives 0xFFFF, which no permission bits can equal, so a missing file fails the
// comparison instead of passing as some mode.
unsigned modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 0777;
}

// True only when the program started, ended by itself within ten seconds and returned 0.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// A device holding two accounts: user 4's parties sit at 100005 and, inside user 3's
// block, at 300001. Nothing user 3 writes may replace them.
TEST_F(DbTest, AnotherAccountsRowsAreNeverReplaced)
{
    // user3Ids lists the ids user 3's parties must have after the write, in ascending order and
    // joined by commas.
    struct Case {
        const char *name;
        std::function<void(DBHelper &)> write;
        const char *user3Ids;
    };
    const Case cases[] = {
        {"new party", [](DBHelper &db) { runTask(db.insertParty(party(3, QStringLiteral("mine")))); },
         "300002"},
        {"pulled under a server id another account holds",
         [](DBHelper &db) {
             // Both ids asked for are taken by user 4, so the rows move to the next free ids of
             // user 3's block, 300002 and 300003.
             runTask(db.insertParty(party(3, QStringLiteral("pulled"), 100005), {.keepServerStamps = true}));
             runTask(db.insertParty(party(3, QStringLiteral("pulled-2"), 300001), {.keepServerStamps = true}));
         },
         "300002,300003"},
        {"restored under ids another account holds",
         [](DBHelper &db) {
             // The entry names party 300001, which in this restore means r1 and not user 4's u4-b.
             // When r1 moves to 300002, the entry has to move with it.
             TransactionModel onIt{.id = 900001, .uuid = QStringLiteral("t3"), .userId = 3, .partyId = 300001};
             runTask(db.restoreUserData({}, {}, {party(3, QStringLiteral("r1"), 300001), party(3, QStringLiteral("r2"), 100005)},
                                        {onIt}, 3));
         },
         "300002,300003"},
        {"a uuid another account holds fails",
         [](DBHelper &db) {
             // Here the uuid collides, and a new id cannot help. The restore uses the free id
             // 300009, so the uuid alone makes it fail, and no party of user 3 may be left behind.
             expectDatabaseError(db.insertParty(party(3, QStringLiteral("u4-b"))));
             expectDatabaseError(db.restoreUserData({}, {}, {party(3, QStringLiteral("u4-a"), 300009)}, {}, 3));
         },
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own folder, as the ids expected depend on what is already
        // stored.
        QTemporaryDir dir;
        Device device(QStringList{dir.path()});
        // Asking the helper for the path makes it open the database first, so the tables exist
        // before the plain connection inserts into them.
        RawDb r(runTask(device.db->database()));
        r.exec(QStringLiteral("INSERT INTO parties (id, uuid, user_id, name) VALUES "
                              "(100005, 'u4-a', 4, 'A'), (300001, 'u4-b', 4, 'B')"));
        r.exec(QStringLiteral("INSERT INTO transactions (id, uuid, user_id, party_id) VALUES (400001, 't4', 4, 300001)"));

        c.write(*device.db);

        EXPECT_EQ(r.rows(QStringLiteral("SELECT id, uuid, user_id, name FROM parties WHERE user_id = 4 ORDER BY id")),
                  (QStringList{"100005|u4-a|4|A", "300001|u4-b|4|B"}));
        // group_concat gives NULL when there are no rows; IFNULL turns that into the empty text
        // the last case expects.
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT IFNULL(group_concat(id), '') FROM (SELECT id FROM parties "
                                          "WHERE user_id = 3 ORDER BY id)")),
                  QString::fromLatin1(c.user3Ids));
        // User 4's entry still names user 4's party; a restored entry follows its party's new id.
        EXPECT_EQ(r.scalar(QStringLiteral("SELECT p.uuid FROM transactions t JOIN parties p ON p.id = t.party_id "
                                          "WHERE t.uuid = 't4'")),
                  QStringLiteral("u4-b"));
        // Only this case writes the entry t3. The join goes through the party's uuid, so it shows
        // which party the entry ended up with, whatever id that party got.
        if (qstrcmp(c.name, "restored under ids another account holds") == 0) {
            EXPECT_EQ(r.scalar(QStringLiteral("SELECT p.uuid FROM transactions t JOIN parties p ON p.id = t.party_id "
                                              "WHERE t.uuid = 't3'")),
                      QStringLiteral("r1"));
        }
    }
}

TEST_F(DbTest, NewIdsSkipARunOfIdsOtherAccountsHold)
{
    // Leaves a gap at 300004 and blocks 300005. The next id must be the first free one, not one
    // past the start of the block or past the highest id.
    auto r = raw();
    r.exec(QStringLiteral("INSERT INTO notes (id, user_id) VALUES (300001, 4), (300002, 4), (300003, 4), (300005, 4)"));
    EXPECT_EQ(runTask(db().getNextId(QStringLiteral("notes"), 3)), 300004);
    // getNextId only tells the id and does not reserve it, so this insert still gets 300004. The
    // next one has to step over 300005 to 300006.
    EXPECT_EQ(runTask(db().insertNote(NoteModel{.userId = 3})), 300004);
    EXPECT_EQ(runTask(db().insertNote(NoteModel{.userId = 3})), 300006);
}

TEST_F(DbTest, OperationsWithNothingToWriteStillWaitForTheDatabase)
{
    // With no candidate folder the database cannot open. An empty list, an empty user and a change
    // from 7 to 7 leave nothing to write, so an operation that returned early would report success
    // here instead of the open error.
    Device device(QStringList{});
    DBHelper &db = *device.db;
    EXPECT_EQ(expectDatabaseError(db.upsertCurrencies(QList<CurrencyModel>())).kind(), DatabaseError::Kind::open);
    EXPECT_EQ(expectDatabaseError(db.updateUser(UserModel())).kind(), DatabaseError::Kind::open);
    EXPECT_EQ(expectDatabaseError(db.reassignLocalUserId(7, 7)).kind(), DatabaseError::Kind::open);
}

// Unknown versions: newer ones and negative ones are opened as they are, never migrated.
TEST_F(DbTest, AFileOfAnUnknownVersionOpensUnchanged)
{
    // One version above the known ones and two negative ones, the last close to the lowest value
    // the signed 32-bit field can hold.
    for (const int version : {10, -1, -2147483647}) {
        SCOPED_TRACE(version);
        QTemporaryDir dir;
        const QString file = QDir(dir.path()).filePath(QStringLiteral("varno_kelto.db"));
        {
            // The inner scope ends the maker's connection before the version is changed and the
            // bytes are read.
            Device maker(QStringList{dir.path()});
            runTask(maker.db->insertParty(party(3, QStringLiteral("p"))));
        }
        // The temporary connection closes at the end of this statement. As the last one on the
        // file it brings the write-ahead log back into it, so the bytes read next include the new
        // version.
        RawDb(file).exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
        const QByteArray before = fileBytes(file);

        Device device(QStringList{dir.path()});
        EXPECT_EQ(runTask(device.db->database()), file);
        EXPECT_EQ(runTask(device.db->readPragma(QStringLiteral("user_version"))), QString::number(version));
        EXPECT_EQ(runTask(device.db->getParties(3)).size(), 1);
        EXPECT_EQ(fileBytes(file), before);
    }
}

// Answered writes must survive a power cut: WAL with FULL, or EXTRA for a file left
// in its own journal mode.
TEST_F(DbTest, CommitsAreDurable)
{
    // SQLite reports synchronous as a number: 2 is FULL and 3 is EXTRA.
    EXPECT_EQ(runTask(db().readPragma(QStringLiteral("journal_mode"))), QStringLiteral("wal"));
    EXPECT_EQ(runTask(db().readPragma(QStringLiteral("synchronous"))), QStringLiteral("2"));
    // The setting is read again after a restore, which must not leave the connection at a lower
    // level.
    runTask(db().restoreUserData({}, {}, {party(3, QStringLiteral("r"), 300001)}, {}, 3));
    EXPECT_EQ(runTask(db().readPragma(QStringLiteral("synchronous"))), QStringLiteral("2"));

    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("varno_kelto.db"));
    {
        Device maker(QStringList{dir.path()});
        runTask(maker.db->database());
    }
    // Leaving WAL needs the file to itself, hence the closed maker above. Version 12 makes the
    // file one of an unknown version, so the helper has to keep its DELETE journal and raise
    // synchronous to 3 instead.
    RawDb(file).exec(QStringLiteral("PRAGMA journal_mode = DELETE; PRAGMA user_version = 12"));
    Device newer(QStringList{dir.path()});
    EXPECT_EQ(runTask(newer.db->readPragma(QStringLiteral("journal_mode"))), QStringLiteral("delete"));
    EXPECT_EQ(runTask(newer.db->readPragma(QStringLiteral("synchronous"))), QStringLiteral("3"));
}

TEST_F(DbTest, TheLedgerIsForItsOwnerOnly)
{
    // A folder another user owns, or one others may write to, is skipped.
    const QString foreign = tmp.filePath(QStringLiteral("foreign"));
    const QString open = tmp.filePath(QStringLiteral("open"));
    const QString mine = tmp.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(QDir().mkpath(foreign) && QDir().mkpath(open));
    // Only root can give a folder to another user, so the test stops here when run by anyone else.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0) << "needs root";
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    {
        // Both folders are refused, and the error names each with its reason, in the order they
        // were tried and joined by " | ".
        Device device(QStringList{foreign, open});
        const DatabaseError e = expectDatabaseError(device.db->database());
        EXPECT_EQ(e.message(), QStringLiteral("Could not open the database in any writable location: ") + foreign
                                   + QStringLiteral(": The folder belongs to another user | ") + open
                                   + QStringLiteral(": Other users can write to the folder"));
        EXPECT_FALSE(QFileInfo::exists(foreign + QStringLiteral("/varno_kelto.db")));
        EXPECT_FALSE(QFileInfo::exists(open + QStringLiteral("/varno_kelto.db")));
    }
    const QString file = mine + QStringLiteral("/varno_kelto.db");
    {
        Device device(QStringList{foreign, open, mine});
        // Even a careless umask makes a folder and files for the owner alone.
        const mode_t before = ::umask(0);
        // The folder does not exist yet; the helper passes over the first two and creates it. The
        // umask belongs to the whole process, so it is put back right after the open.
        EXPECT_EQ(runTask(device.db->database()), file);
        ::umask(before);
        EXPECT_EQ(modeOf(mine), 0700u);
        // The write comes before the modes are read, while the device is still open, because
        // SQLite removes the -wal and -shm files when the last connection closes.
        runTask(device.db->insertParty(party(3, QStringLiteral("p"))));
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(modeOf(file + QStringLiteral("-wal")), 0600u);
        EXPECT_EQ(modeOf(file + QStringLiteral("-shm")), 0600u);
    }
    // A file an earlier version left readable to others is closed up when opened.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    // The mode is corrected as part of opening, so a new device is needed to see it change from
    // 0644 to 0600.
    Device device(QStringList{mine});
    runTask(device.db->database());
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(DbTest, AWriteProtectedLedgerStopsTheOpen)
{
    const QString first = tmp.filePath(QStringLiteral("first"));
    const QString second = tmp.filePath(QStringLiteral("second"));
    const QString file = first + QStringLiteral("/varno_kelto.db");
    {
        Device maker(QStringList{first});
        runTask(maker.db->insertParty(party(3, QStringLiteral("p"))));
    }
    const QByteArray before = fileBytes(file);
    // Permissions do not bind root; the immutable flag does.
    ASSERT_TRUE(run(QStringLiteral("chattr"), {QStringLiteral("+i"), file}));
    // The destructor clears the flag even when an assertion ends the test early. An immutable file
    // cannot be deleted, so the temporary folder could not be removed otherwise.
    struct Unprotect {
        QString file;
        ~Unprotect() { run(QStringLiteral("chattr"), {QStringLiteral("-i"), file}); }
    } unprotect{file};

    // The second folder could be used, but must not be: moving on to it would start an empty
    // ledger while the user's parties sit in the first.
    Device device(QStringList{first, second});
    const DatabaseError e = expectDatabaseError(device.db->database());
    EXPECT_EQ(e.kind(), DatabaseError::Kind::open);
    EXPECT_EQ(e.message(), QStringLiteral("Could not open the database file ") + file
                               + QStringLiteral(": The database file is read-only"));
    // The failed open must leave both places as they were: the protected file byte for byte, and
    // no new file in the second folder.
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_FALSE(QFileInfo::exists(second + QStringLiteral("/varno_kelto.db")));
}
