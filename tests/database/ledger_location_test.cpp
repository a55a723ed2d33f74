#include "app/database/db_helper.h"
#include "app/database/ledger_location.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

namespace vk::test {
namespace {

const QStringList kLedgerFiles = {QStringLiteral("varno_kelto.db"), QStringLiteral("varno_kelto.db-journal"),
                                  QStringLiteral("varno_kelto.db-wal"), QStringLiteral("varno_kelto.db-shm")};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

dev_t deviceOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

// The ledger and each of its journal files arrive whole and leave the old folder, on
// one file system (rename) and across two (durable copy).
TEST(LedgerLocation, MovesTheLedgerWithItsJournalFiles)
{
    QTemporaryDir target;
    QTemporaryDir sameDisk;
    // /dev/shm is a memory file system here, the temporary folder is on the disk.
    QTemporaryDir otherDisk(QStringLiteral("/dev/shm/vk-ledger-XXXXXX"));
    ASSERT_NE(deviceOf(otherDisk.path()), deviceOf(target.path())) << "needs /dev/shm on another file system";
    for (QTemporaryDir *from : {&sameDisk, &otherDisk}) {
        SCOPED_TRACE(from->path().toStdString());
        const QString to = QDir(target.path()).filePath(QString::number(deviceOf(from->path())));
        ASSERT_TRUE(QDir().mkpath(to));
        for (const QString &name : kLedgerFiles)
            write(QDir(from->path()).filePath(name), name.toUtf8() + QByteArray(70000, 'x'));
        ledger::moveLedger(from->path(), to);
        for (const QString &name : kLedgerFiles) {
            EXPECT_EQ(readAll(QDir(to).filePath(name)), name.toUtf8() + QByteArray(70000, 'x')) << name.toStdString();
            EXPECT_FALSE(QFileInfo::exists(QDir(from->path()).filePath(name))) << name.toStdString();
        }
        EXPECT_EQ(QDir(to).entryList(QDir::Files).size(), kLedgerFiles.size());
    }
}

// An earlier build's ledger under the working folder comes along once into the data
// folder, which has none, and opens there with its rows; one line says from where to
// where. Once the data folder has a ledger, another one there is left and named.
TEST(LedgerLocation, AnEarlierWorkingFolderLedgerMovesIntoTheDataFolderOnce)
{
    QTemporaryDir root;
    const QString legacy = QDir(root.path()).filePath(QStringLiteral("run/databases"));
    const QString data = QDir(root.path()).filePath(QStringLiteral("data/VarnoKelto/varno_kelto"));
    {
        DBHelper earlier(DBHelperOptions{.candidateDirs = [legacy] { return QStringList{legacy}; }});
        runTask(earlier.insertUser(UserModel{.id = 7, .email = QStringLiteral("kept@example.com")}));
    }
    const QByteArray before = readAll(QDir(legacy).filePath(ledger::kFileName));
    LogCapture log;
    ledger::adoptLegacyLedger(legacy, {data});
    const QString moved = QDir(data).filePath(ledger::kFileName);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[DB] Moved the ledger from ") + legacy
                                       + QStringLiteral("/varno_kelto.db to ") + moved});
    EXPECT_EQ(readAll(moved), before);
    EXPECT_FALSE(QFileInfo::exists(QDir(legacy).filePath(ledger::kFileName)));
    {
        DBHelper now(DBHelperOptions{.candidateDirs = [data] { return QStringList{data}; }});
        const auto user = runTask(now.getUserById(7));
        ASSERT_TRUE(user.has_value());
        EXPECT_EQ(user->email, QStringLiteral("kept@example.com"));
    }

    write(QDir(legacy).filePath(ledger::kFileName), "another");
    LogCapture again;
    ledger::adoptLegacyLedger(legacy, {data});
    EXPECT_EQ(again.lines(), QStringList{QStringLiteral("[DB] The ledger in ") + legacy
                                         + QStringLiteral("/varno_kelto.db is not used: ") + moved
                                         + QStringLiteral(" is the ledger")});
    EXPECT_EQ(readAll(QDir(legacy).filePath(ledger::kFileName)), QByteArray("another"));
    EXPECT_EQ(readAll(moved), before);
}

// The folders never depend on the working folder; VK_LEDGER_DIR names the only one.
TEST(LedgerLocation, TheFoldersDoNotDependOnTheWorkingFolder)
{
    QTemporaryDir elsewhere;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    for (const QString &dir : ledger::systemCandidateDirs())
        EXPECT_FALSE(dir.startsWith(elsewhere.path())) << dir.toStdString();
    qputenv("VK_LEDGER_DIR", "second");
    EXPECT_EQ(ledger::systemCandidateDirs(), QStringList{QDir(elsewhere.path()).filePath(QStringLiteral("second"))});
    qunsetenv("VK_LEDGER_DIR");
    QDir::setCurrent(previous);
}

} // namespace
} // namespace vk::test
