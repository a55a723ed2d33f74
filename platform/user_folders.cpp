/*
 * Answers per-user folders from QStandardPaths and, on Unix, keeps an owner-only temporary folder.
 * temporary() passes its path through ensurePrivateFolder() and answers "" when that check fails,
 * so callers must handle an empty path.
 */
#include "platform/user_folders.h"

#include "platform/platform.h"
#include "platform/version_info.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vk {

namespace {
QString productFolder(const QString &base)
{
    // Only reads the registry and falls back to a local default, so asking for a folder installs
    // nothing.
    auto version = Platform::get<VersionInfo>();
    const BuildVersionInfo fallback;
    const VersionInfo &v = version ? *version : static_cast<const VersionInfo &>(fallback);
    return QDir(base).filePath(v.companyName() + QLatin1Char('/') + v.productName());
}
} // namespace

QString SystemUserFolders::applicationSupport() const
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : productFolder(base);
}

QString SystemUserFolders::documents() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Answers the bare base folder; unlike in applicationSupport(), the caller appends company and
// product.
QString SystemUserFolders::applicationData() const
{
#ifdef Q_OS_WIN
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
}

bool ensurePrivateFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the S_ISDIR test below.
    if (::lstat(native.constData(), &st) != 0) {
        if (::mkdir(native.constData(), 0700) != 0)
            return false;
        // Fills `st` from the new folder, as the checks below read it in both cases.
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Mode 0755 leaves 0055 under the mask and is tightened to 0700; a folder already at 0700 is
    // left alone.
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
#else
    return QDir().mkpath(path);
#endif
}

QString SystemUserFolders::temporary() const
{
#ifdef Q_OS_UNIX
    // The shared /tmp is not private: use a folder of our own in it.
    const QString path = QDir(QDir::tempPath())
                             .filePath(QStringLiteral("varno_kelto-%1").arg(::getuid()));
    return ensurePrivateFolder(path) ? path : QString();
#else
    return QDir::tempPath();
#endif
}

} // namespace vk
