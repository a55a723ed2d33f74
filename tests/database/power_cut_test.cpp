// Power cuts: the helper writes to a small ext4 file system on a loop device; a cut
// copies the device's image as it stands, so whatever the file system still holds in
// its page cache (written but not synced) is lost, as it would be. The copy is then
// mounted (the file system replays its journal) and the ledger opened and checked.
#include "tests/database/db_fixture.h"

#include <QProcess>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <functional>

using namespace vk;
using namespace vk::test;

namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QString out = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (!ok)
        ADD_FAILURE() << program.toStdString() << ' ' << args.join(QLatin1Char(' ')).toStdString() << ": "
                      << out.toStdString();
    return out;
}

// An ext4 image attached to a loop device and mounted for as long as the object lives.
class MountedImage {
public:
    MountedImage(const QString &image, const QString &mountPoint, bool format) : m_mountPoint(mountPoint)
    {
        if (format) {
            run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("32M"), image});
            run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image});
        }
        QDir().mkpath(mountPoint);
        m_device = run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image});
        // No periodic journal commit during the test: what is not synced stays unsynced.
        run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("commit=300"), m_device, mountPoint});
    }
    ~MountedImage()
    {
        run(QStringLiteral("umount"), {m_mountPoint});
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
    }
    MountedImage(const MountedImage &) = delete;
    MountedImage &operator=(const MountedImage &) = delete;

private:
    QString m_mountPoint;
    QString m_device;
};

// A file layer over SQLite's own that calls `beforeCall` ahead of every call that can
// change what is on disk (write, truncate, sync, delete) while armed, so a test can
// cut power at an exact file call.
namespace cutting {

sqlite3_vfs *inner = nullptr;
sqlite3_vfs layer{};
std::atomic<bool> armed{false};
std::function<void(const char *)> beforeCall;

struct File {
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }
void before(const char *what)
{
    if (armed && beforeCall)
        beforeCall(what);
}

int close(sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); }
int read(sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); }
int write(sqlite3_file *f, const void *b, int n, sqlite3_int64 o)
{
    before("write");
    return real(f)->pMethods->xWrite(real(f), b, n, o);
}
int truncate(sqlite3_file *f, sqlite3_int64 size)
{
    before("truncate");
    return real(f)->pMethods->xTruncate(real(f), size);
}
int sync(sqlite3_file *f, int flags)
{
    before("sync");
    return real(f)->pMethods->xSync(real(f), flags);
}
int fileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int lock(sqlite3_file *f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int unlock(sqlite3_file *f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int reserved(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int control(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int sectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int characteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shmMap(sqlite3_file *f, int i, int size, int extend, void volatile **p)
{
    return real(f)->pMethods->xShmMap(real(f), i, size, extend, p);
}
int shmLock(sqlite3_file *f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void shmBarrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shmUnmap(sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
int fetch(sqlite3_file *f, sqlite3_int64 o, int n, void **p) { return real(f)->pMethods->xFetch(real(f), o, n, p); }
int unfetch(sqlite3_file *f, sqlite3_int64 o, void *p) { return real(f)->pMethods->xUnfetch(real(f), o, p); }

const sqlite3_io_methods methods = {3,        close,   read,     write,    truncate,   sync,
                                    fileSize, lock,    unlock,   reserved, control,    sectorSize,
                                    characteristics,   shmMap,   shmLock,  shmBarrier, shmUnmap,
                                    fetch,    unfetch};

int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = reinterpret_cast<File *>(f);
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    const int rc = inner->xOpen(inner, name, file->real, flags, outFlags);
    file->base.pMethods = file->real->pMethods ? &methods : nullptr;
    return rc;
}

int remove(sqlite3_vfs *, const char *name, int syncDir)
{
    before("delete");
    return inner->xDelete(inner, name, syncDir);
}

// Installed as the default for the life of the object.
struct Installed {
    Installed()
    {
        inner = sqlite3_vfs_find(nullptr);
        layer = *inner;
        layer.zName = "power-cut";
        layer.pNext = nullptr;
        layer.szOsFile = static_cast<int>(sizeof(File)) + inner->szOsFile;
        layer.xOpen = open;
        layer.xDelete = remove;
        sqlite3_vfs_register(&layer, 1);
    }
    ~Installed()
    {
        armed = false;
        sqlite3_vfs_unregister(&layer);
        sqlite3_vfs_register(inner, 1);
    }
};

} // namespace cutting

PartyModel party(const QString &uuid)
{
    return PartyModel{.uuid = uuid, .userId = 3, .name = uuid, .syncStatus = QStringLiteral("pending_insert")};
}

QList<TransactionModel> restoredEntries(int count)
{
    QList<TransactionModel> out;
    for (int i = 0; i < count; ++i)
        out.append(TransactionModel{.id = 300001 + i, .uuid = QStringLiteral("r-%1").arg(i), .userId = 3,
                                    .transDatetime = QStringLiteral("2026-01-01 10:00:00"),
                                    .credit = static_cast<double>(i), .note = QString(200, QLatin1Char('n')),
                                    .syncStatus = QStringLiteral("synced")});
    return out;
}

QString fingerprint(RawDb &r)
{
    return r.scalar(QStringLiteral(
        "SELECT (SELECT IFNULL(group_concat(uuid), '') FROM (SELECT uuid FROM parties ORDER BY id)) || '|' || "
        "(SELECT COUNT(*) FROM transactions) || '|' || (SELECT IFNULL(SUM(credit), 0) FROM transactions)"));
}

} // namespace

// Each answered step is followed at once by a cut; every cut must show that step and
// all before it, in a well-formed file.
TEST(PowerCut, EveryAnsweredWriteSurvivesACut)
{
    ASSERT_EQ(::geteuid(), 0u) << "loop devices and mounts need root";
    QTemporaryDir tmp;
    const QString image = tmp.filePath(QStringLiteral("ledger.img"));

    struct Step {
        const char *name;
        std::function<void(DBHelper &)> write;
        const char *check;    // a query over the cut's ledger
        const char *expected; // its answer
    };
    const Step steps[] = {
        {"first write", [](DBHelper &db) { runTask(db.insertParty(party(QStringLiteral("a")))); },
         "SELECT group_concat(uuid) FROM parties", "a"},
        {"a second write", [](DBHelper &db) { runTask(db.insertParty(party(QStringLiteral("b")))); },
         "SELECT group_concat(uuid) FROM (SELECT uuid FROM parties ORDER BY id)", "a,b"},
        {"restore",
         [](DBHelper &db) { runTask(db.restoreUserData({}, {}, {}, restoredEntries(1500), 3)); },
         "SELECT COUNT(*) || '|' || SUM(credit) FROM transactions", "1500|1124250.0"},
        {"first write after the restore",
         [](DBHelper &db) { runTask(db.insertParty(party(QStringLiteral("c")))); },
         "SELECT (SELECT COUNT(*) FROM transactions) || '|' || (SELECT uuid FROM parties)", "1500|c"},
        {"delete", [](DBHelper &db) { runTask(db.deleteParty(300001)); },
         "SELECT COUNT(*) FROM parties", "0"},
    };

    QStringList cuts;
    {
        MountedImage live(image, tmp.filePath(QStringLiteral("live")), true);
        Device device(QStringList{tmp.filePath(QStringLiteral("live/db"))});
        for (const Step &step : steps) {
            step.write(*device.db);
            const QString cut = tmp.filePath(QStringLiteral("cut-%1.img").arg(cuts.size()));
            ASSERT_TRUE(QFile::copy(image, cut));
            cuts.append(cut);
        }
    }
    for (qsizetype i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        const QString mountPoint = tmp.filePath(QStringLiteral("cut-%1").arg(i));
        MountedImage after(cuts[i], mountPoint, false);
        RawDb r(mountPoint + QStringLiteral("/db/varno_kelto.db"));
        EXPECT_EQ(r.scalar(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(r.scalar(QString::fromLatin1(steps[i].check)), QString::fromLatin1(steps[i].expected));
    }
}

// Power cut just before each call that changes the disk, and after each answered
// step: the ledger is always well formed and holds every earlier step, and the step
// under way either wholly or not at all.
TEST(PowerCut, ACutAtAnyFileCallLeavesTheLedgerBeforeOrAfterTheWrite)
{
    ASSERT_EQ(::geteuid(), 0u) << "loop devices and mounts need root";
    QTemporaryDir tmp;
    const QString image = tmp.filePath(QStringLiteral("ledger.img"));
    const std::function<void(DBHelper &)> steps[] = {
        [](DBHelper &db) { runTask(db.insertParty(party(QStringLiteral("a")))); },
        [](DBHelper &db) { runTask(db.restoreUserData({}, {}, {}, restoredEntries(1500), 3)); },
        [](DBHelper &db) { runTask(db.insertParty(party(QStringLiteral("b")))); },
        [](DBHelper &db) { runTask(db.insertParty(party(QStringLiteral("c")))); },
        [](DBHelper &db) { runTask(db.deleteTransaction(300002)); },
    };
    struct Cut {
        QString image;
        int step;    // the step under way, or just answered
        bool within; // before one of its file calls, not after its answer
        QString call;
    };
    QList<Cut> cuts;
    QStringList states; // the fingerprint before step 0, then after each step
    {
        MountedImage live(image, tmp.filePath(QStringLiteral("live")), true);
        cutting::Installed layer;
        Device device(QStringList{tmp.filePath(QStringLiteral("live/db"))});
        const QString file = runTask(device.db->database());
        int step = 0;
        bool synced = true;
        const auto cutNow = [&](bool within, const QString &call) {
            const QString copy = tmp.filePath(QStringLiteral("cut-%1.img").arg(cuts.size()));
            if (QFile::copy(image, copy))
                cuts.append(Cut{copy, step, within, call});
            else
                ADD_FAILURE() << "could not copy the image";
        };
        // Before every sync, truncate and delete, and the first write after each of them.
        cutting::beforeCall = [&](const char *call) {
            const bool isWrite = qstrcmp(call, "write") == 0;
            if (!isWrite || synced)
                cutNow(true, QString::fromLatin1(call));
            synced = !isWrite;
        };
        states.append(fingerprint(*std::make_unique<RawDb>(file)));
        for (; step < int(std::size(steps)); ++step) {
            synced = true;
            cutting::armed = true;
            steps[step](*device.db);
            cutting::armed = false;
            cutNow(false, QStringLiteral("answered"));
            RawDb r(file);
            states.append(fingerprint(r));
        }
    }
    ASSERT_GT(cuts.size(), 2 * qsizetype(std::size(steps)));
    for (qsizetype i = 0; i < cuts.size(); ++i) {
        const Cut &cut = cuts[i];
        SCOPED_TRACE(QStringLiteral("step %1, %2").arg(cut.step).arg(cut.within ? QStringLiteral("before a ") + cut.call
                                                                               : cut.call)
                         .toStdString());
        {
            const QString mountPoint = tmp.filePath(QStringLiteral("cut-%1").arg(i));
            MountedImage after(cut.image, mountPoint, false);
            RawDb r(mountPoint + QStringLiteral("/db/varno_kelto.db"));
            EXPECT_EQ(r.scalar(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            const QString state = fingerprint(r);
            if (cut.within)
                EXPECT_TRUE(state == states[cut.step] || state == states[cut.step + 1])
                    << state.toStdString() << " is neither " << states[cut.step].toStdString() << " nor "
                    << states[cut.step + 1].toStdString();
            else
                EXPECT_EQ(state, states[cut.step + 1]);
        }
        QFile::remove(cut.image);
    }
}
