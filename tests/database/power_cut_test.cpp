// Power cuts: the helper writes to a small ext4 file system on a loop device; a cut
// copies the device's image as it stands, so whatever the file system still holds in
// its page cache (written but not synced) is lost, as it would be. The copy is then
// mounted (the file system replays its journal) and the ledger opened and checked.
#include "tests/database/db_fixture.h"

#include <QProcess>

#include <unistd.h>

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
