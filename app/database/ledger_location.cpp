/*
 * Decides which folder holds the ledger, prepares it and hands the file to the caller's open
 * function. openLedger drives it: it lists the candidate folders, on the default path first moves
 * in a ledger left under the working folder, then walks the candidates until one opens. The
 * adoption and the walk apply the same folder tests, so a ledger that was moved is the one the
 * walk then reaches. Nothing is remembered between calls; the state is what lies on disk.
 */
#include "app/database/ledger_location.h"

#include "app/database/database_error.h"
#include "app/utils/diagnostics.h"
#include "platform/services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <exception>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vk::ledger {

namespace {

// The journal files SQLite keeps beside the ledger; they go before it.
QStringList ledgerFiles()
{
    // moveLedger walks this list forwards to move and backwards to delete, so both orders depend
    // on the ledger standing last.
    return {kFileName + QStringLiteral("-journal"), kFileName + QStringLiteral("-wal"),
            kFileName + QStringLiteral("-shm"), kFileName};
}

[[noreturn]] void moveFailed(const QString &from, const QString &to, const QString &why)
{
    throw LedgerOpenError(QStringLiteral("Could not move the ledger from ") + from + QStringLiteral(" to ") + to
                              + QStringLiteral(": ") + why,
                          from, why);
}

#ifndef Q_OS_WIN
// Reads errno, so call it before any close or unlink that could overwrite the cause.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A rename lasts through a power cut only once the folder that holds the name is flushed too;
// syncing the file alone does not cover that.
bool syncFolder(const QByteArray &dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies `from` to `to` through a temporary name: the copy is on disk before it takes
// its name, so `to` is never a part of the file.
bool copyDurably(const QByteArray &from, const QByteArray &to, QString *why)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *why = systemError();
        return false;
    }
    // In the target's own folder, so the final rename stays on one file system and is atomic. A
    // leftover of an interrupted copy is removed first, since O_EXCL would refuse it.
    const QByteArray part = to + ".moving";
    ::unlink(part.constData());
    const int out = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        *why = systemError();
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // A write may take fewer bytes than asked: with 65536 read and 40000 taken, the next round
        // writes the other 25536. An interrupted write is tried again.
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0 && errno != EINTR)
                ok = false;
            else if (put > 0)
                done += put;
        }
        if (!ok)
            break;
    }
    // Synced before the rename, or the new name could reach the disk ahead of the contents. After
    // a failed read or write fsync is skipped, so errno still holds that failure.
    ok = ok && ::fsync(out) == 0;
    if (!ok)
        *why = systemError();
    ::close(out);
    ::close(in);
    if (ok && ::rename(part.constData(), to.constData()) != 0) {
        *why = systemError();
        ok = false;
    }
    if (!ok)
        ::unlink(part.constData());
    return ok;
}
#endif

} // namespace

QStringList systemCandidateDirs()
{
    if (const QString own = ledgerFolderOverride(); !own.isEmpty())
        return {own};
    QStringList out;
    // Each lookup is guarded on its own, so one that throws or finds nothing costs only its own
    // folder.
    auto attempt = [&out](auto lookup) {
        try {
            const QString dir = lookup();
            if (!dir.isEmpty())
                out.append(dir);
        } catch (const std::exception &e) {
            diag(QStringLiteral("[DB] A folder for the ledger could not be looked up: ") + QString::fromUtf8(e.what()));
        }
    };
    attempt([] { return userFolders().applicationSupport(); });
    // An empty path must not reach QDir, which would take it for the working folder.
    attempt([] {
        const QString docs = userFolders().documents();
        return docs.isEmpty() ? QString() : QDir(docs).filePath(QStringLiteral("VarnoKelto"));
    });
    attempt([] { return userFolders().temporary(); });
    return out;
}

QString workingFolderLedgerDir()
{
    return QDir::current().absoluteFilePath(QStringLiteral("databases"));
}

#ifndef Q_OS_WIN
// Another user who owns the folder, or may write to it, could swap the ledger or read
// what it holds (password verifiers among it).
std::optional<QString> unsafeFolder(const QString &dir)
{
    struct stat st {};
    // stat follows links, so a linked folder is judged by the folder it leads to.
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
        return QStringLiteral("Could not read the folder");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("The folder belongs to another user");
    if ((st.st_mode & S_IWOTH) != 0)
        return QStringLiteral("Other users can write to the folder");
    return std::nullopt;
}

// The ledger and the journal files SQLite makes next to it (they take the ledger's
// mode) are for their owner only. A missing ledger is created empty with that mode.
void ownerOnly(const QString &file)
{
    const QByteArray native = QFile::encodeName(file);
    // O_EXCL makes creation and the test for an existing file one step. Success means the file is
    // new and already has its mode; otherwise the existing files are tightened below.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
        const QByteArray name = native + suffix;
        struct stat st {};
        // Mode 0644 has group and other bits (0644 & 077 is 044) and becomes 0600; 0600 is left
        // alone. Files of other users and anything but regular files are skipped.
        if (::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) != 0)
            ::chmod(name.constData(), st.st_mode & 0700);
    }
}
#else
std::optional<QString> unsafeFolder(const QString &) { return std::nullopt; }
void ownerOnly(const QString &) {}
#endif

bool makeFolder(const QString &dir)
{
    const QFileInfo info(dir);
    if (info.isDir())
        return true;
    // Missing parents get default permissions; only the last folder is made owner-only.
    if (info.exists() || !QDir().mkpath(info.absolutePath()))
        return false;
    // The second test accepts a folder that another process made in the meantime.
    return QDir().mkdir(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
           || QFileInfo(dir).isDir();
}

void moveLedger(const QString &from, const QString &to)
{
    const QString source = QDir(from).filePath(kFileName);
    const QString target = QDir(to).filePath(kFileName);
    QStringList present;
    for (const QString &name : ledgerFiles())
        if (QFileInfo::exists(QDir(from).filePath(name)))
            present.append(name);
#ifndef Q_OS_WIN
    bool copied = false;
    for (const QString &name : std::as_const(present)) {
        const QByteArray src = QFile::encodeName(QDir(from).filePath(name));
        const QByteArray dst = QFile::encodeName(QDir(to).filePath(name));
        // Once one file had to be copied, no rename is tried again. When this test fails with
        // `copied` still false, errno is the rename's own, which the next check relies on.
        if (!copied && ::rename(src.constData(), dst.constData()) == 0)
            continue;
        if (!copied && errno != EXDEV)
            moveFailed(source, target, systemError());
        // Another file system: the remaining files are copied, the old ones go after.
        copied = true;
        QString why;
        if (!copyDurably(src, dst, &why))
            moveFailed(source, target, why);
    }
    // The new names must be on disk before the old files are deleted, or a power cut could lose
    // both.
    if (!syncFolder(QFile::encodeName(to)))
        moveFailed(source, target, systemError());
    if (copied) {
        // The ledger first: journal files left without it are never read as its own.
        for (auto it = present.crbegin(); it != present.crend(); ++it)
            ::unlink(QFile::encodeName(QDir(from).filePath(*it)).constData());
    }
    syncFolder(QFile::encodeName(from));
#else
    for (const QString &name : std::as_const(present)) {
        const QString src = QDir(from).filePath(name);
        const QString dst = QDir(to).filePath(name);
        // QFile::rename refuses an existing target and falls back to copying by itself, so no
        // separate copy path is needed here.
        if (!QFile::rename(src, dst))
            moveFailed(source, target, QStringLiteral("the file could not be moved"));
    }
#endif
}

void adoptLegacyLedger(const QString &legacyDir, const QStringList &dirs)
{
    const QString legacy = QDir(legacyDir).filePath(kFileName);
    const QFileInfo found(legacy);
    if (!found.isFile() || found.isSymLink())
        return;
    QString target;
    for (const QString &dir : dirs) {
        // Stops at the first folder that passes, even if a later one already holds a ledger.
        if (makeFolder(dir) && !unsafeFolder(dir)) {
            target = dir;
            break;
        }
    }
    if (target.isEmpty())
        return;
    // Two paths can lead to one folder, for example through a link; without this the ledger would
    // be found at its own destination and reported as not used.
    if (QDir(legacyDir).canonicalPath() == QDir(target).canonicalPath())
        return;
    const QString destination = QDir(target).filePath(kFileName);
    if (QFileInfo::exists(destination)) {
        diag(QStringLiteral("[DB] The ledger in ") + legacy + QStringLiteral(" is not used: ") + destination
             + QStringLiteral(" is the ledger"));
        return;
    }
    if (const auto unsafe = unsafeFolder(legacyDir)) {
        diag(QStringLiteral("[DB] The ledger in ") + legacy + QStringLiteral(" is not used: ") + *unsafe);
        return;
    }
    // A failure here passes through openLedger to its caller, so no empty ledger is started while
    // the old one still waits.
    moveLedger(legacyDir, target);
    diag(QStringLiteral("[DB] Moved the ledger from ") + legacy + QStringLiteral(" to ") + destination);
}

QString openInFirstUsable(const QStringList &dirs, const std::function<void(const QString &file)> &open)
{
    QStringList failures;
    for (const QString &dir : dirs) {
        if (!makeFolder(dir)) {
            failures.append(dir + QStringLiteral(": Could not create the folder"));
            continue;
        }
        if (const auto unsafe = unsafeFolder(dir)) {
            failures.append(dir + QStringLiteral(": ") + *unsafe);
            continue;
        }
        const QString file = QDir(dir).filePath(kFileName);
        const QFileInfo before(file);
        // Both facts are taken before ownerOnly, which may create an empty file and so hide that
        // there was none.
        const bool existed = before.exists();
        const bool holdsData = before.isFile() && before.size() > 0;
        try {
            if (!before.exists() || before.isFile())
                ownerOnly(file);
            open(file);
            return file;
        } catch (const DatabaseError &e) {
            // Data that cannot be opened ends the walk; going on would show the user an empty
            // ledger in the next folder. Exceptions other than DatabaseError are not caught here
            // and end it as well.
            if (holdsData)
                throw LedgerOpenError(QStringLiteral("Could not open the database file ") + file
                                          + QStringLiteral(": ") + e.message(),
                                      file, e.message(), e.sqliteCode());
            // An empty file made for this attempt goes again.
            if (!existed)
                QFile::remove(file);
            failures.append(dir + QStringLiteral(": ") + e.message());
        }
    }
    const QString causes = failures.join(QStringLiteral(" | "));
    throw LedgerOpenError(QStringLiteral("Could not open the database in any writable location: ") + causes, {},
                          causes);
}

QString openLedger(const std::function<QStringList()> &candidateDirs,
                   const std::function<void(const QString &file)> &open)
{
    QStringList dirs;
    try {
        dirs = candidateDirs ? candidateDirs() : systemCandidateDirs();
    } catch (const std::exception &e) {
        // The list stays empty then, so the walk below tries nothing and throws LedgerOpenError;
        // this line is what keeps the cause.
        diag(QStringLiteral("[DB] The folders for the ledger could not be listed: ") + QString::fromUtf8(e.what()));
    }
    // A ledger an earlier build kept under the working folder comes along once.
    if (!candidateDirs && ledgerFolderOverride().isEmpty())
        adoptLegacyLedger(workingFolderLedgerDir(), dirs);
    return openInFirstUsable(dirs, open);
}

} // namespace vk::ledger
