#include "host/linux/single_program.h"

#include "platform/debug_output.h"
#include "platform/services.h"
#include "platform/user_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace vk::host {

namespace {

constexpr QByteArrayView kAsk = "activate\n";
constexpr QByteArrayView kAnswer = "ok\n";

// The socket lives in the profile's own (owner-only) folder, so no other user can
// reach it or take its name; a path too long for a socket address goes to the private
// temporary folder under a name made from the profile's path.
QString socketName(const QString &folder)
{
    const QString beside = QDir(folder).filePath(QStringLiteral("varno_kelto.socket"));
    if (QFile::encodeName(beside).size() < 100)
        return beside;
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256).toHex().left(24);
    return QDir(userFolders().temporary()).filePath(QStringLiteral("profile-") + QString::fromLatin1(digest));
}

// The profile holds the saved sign-in: its folder, and every folder made for it, are
// for their owner only (as the preference store makes them).
bool makeProfileFolder(const QString &folder)
{
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !QFileInfo(parent).isDir() && !makeProfileFolder(parent))
        return false;
    return ensurePrivateFolder(folder);
}

// Asks the program that holds the profile to come forward: true once it answered.
bool askOwner(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kAsk.data(), kAsk.size());
    if (!socket.waitForBytesWritten(1000))
        return false;
    QByteArray answer;
    while (answer.size() < kAnswer.size() && socket.waitForReadyRead(3000))
        answer += socket.read(kAnswer.size() - answer.size());
    return answer == kAnswer;
}

} // namespace

QString profileFolder()
{
    return QFileInfo(defaultPreferencesPath()).absolutePath();
}

ProfileOwner::~ProfileOwner() = default;

void ProfileOwner::listen(const QString &name)
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // This start holds the lock: a socket left there is a crashed run's.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        writeDebugLine(QStringLiteral("[Host] Later starts on this profile cannot reach this one: ")
                       + m_server->errorString());
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() < kAsk.size())
                    return;
                const QByteArray asked = socket->read(kAsk.size());
                if (asked != kAsk) {
                    socket->abort();
                    return;
                }
                writeDebugLine(QStringLiteral("[Host] Another start on this profile: the window comes to the front."));
                emit activationRequested();
                socket->write(kAnswer.data(), kAnswer.size());
                socket->disconnectFromServer();
            });
        }
    });
}

ProfileClaim ProfileClaim::claim(const QString &folder)
{
    ProfileClaim out;
    if (!makeProfileFolder(folder)) {
        out.message = QStringLiteral("Cannot tell whether Varno Kelto already runs on the profile ") + folder
                      + QStringLiteral(": the folder cannot be made or is not the user's own.");
        return out;
    }
    const QString name = socketName(folder);
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("varno_kelto.lock")));
    // Only a lock whose program has ended is stale, however long the program runs.
    lock->setStaleLockTime(0);
    // The holder may be between taking the lock and listening, or ending: ask again
    // for a few seconds before giving up.
    QElapsedTimer asking;
    asking.start();
    while (asking.elapsed() < 8000) {
        if (lock->tryLock(0)) {
            out.outcome = Outcome::owner;
            out.owner.reset(new ProfileOwner);
            out.owner->m_lock = std::move(lock);
            out.owner->listen(name);
            return out;
        }
        if (lock->error() != QLockFile::LockFailedError) {
            out.message = QStringLiteral("Cannot tell whether Varno Kelto already runs on the profile ") + folder
                          + QStringLiteral(": its lock file cannot be made.");
            return out;
        }
        if (askOwner(name)) {
            out.outcome = Outcome::handedOver;
            out.message = QStringLiteral("Varno Kelto already runs on the profile ") + folder
                          + QStringLiteral("; its window comes to the front.");
            return out;
        }
        QThread::msleep(200);
    }
    out.message = QStringLiteral("Varno Kelto already runs on the profile ") + folder
                  + QStringLiteral(" but does not answer; this start ends.");
    return out;
}

} // namespace vk::host
