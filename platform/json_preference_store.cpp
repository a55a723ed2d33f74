/*
 * Keeps preferences as one JSON object in a file, with a copy in memory. Lookups load the file
 * once and then answer from the copy; changes read the file again, alter one key and write the
 * whole object back through save(). The public methods here take m_mutex, which is not recursive,
 * so the private helpers rely on the caller holding it and must not lock it themselves. Failures
 * to read, move aside or write surface as PreferenceError.
 */
#include "platform/json_preference_store.h"

#include "platform/debug_output.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vk {

JsonPreferenceStore::JsonPreferenceStore(QString filePath)
    : m_path(std::move(filePath))
{
}

QJsonObject JsonPreferenceStore::readFile()
{
    QFile file(m_path);
    // No file yet means an empty store, not an error.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw PreferenceError("cannot read preferences " + m_path.toStdString() + ": "
                              + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // Closed before the rename below, which Windows refuses while the file is open.
    file.close();
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(bytes, &err);
    // Valid JSON is not enough: a top-level array, like an empty file, is treated as damaged,
    // since there are no keys to read.
    if (err.error == QJsonParseError::NoError && doc.isObject())
        return doc.object();
    // A damaged file is kept aside, never overwritten, so nothing in it is lost.
    const QString aside = m_path + QStringLiteral(".damaged-")
        + QString::number(QDateTime::currentMSecsSinceEpoch());
    // QFile::rename does not replace an existing file, so a copy set aside earlier survives.
    if (!QFile::rename(m_path, aside))
        throw PreferenceError("preferences file is damaged and cannot be moved aside: "
                              + m_path.toStdString());
    writeDebugLine(QStringLiteral("[Prefs] Damaged preferences file moved to ") + aside);
    m_movedAside = aside;
    return {};
}

void JsonPreferenceStore::ensureLoaded()
{
    if (m_loaded)
        return;
    m_values = readFile();
    // Set only after readFile() returns, so a read that throws is tried again on the next call.
    m_loaded = true;
}

namespace {

// The Exe bits let the owner enter the folder. The User bits are listed because Qt reports the
// current user's own rights in them as well as in the Owner bits.
constexpr QFileDevice::Permissions kOwnerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner | QFileDevice::ReadUser
                                                  | QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr QFileDevice::Permissions kOwnerFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

// The file holds the API key, the saved sign-in and a reset code's digest: its folder,
// and every folder made for it, are for their owner only, whatever the umask.
bool makeOwnerFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        const QString parent = info.absolutePath();
        // Climbs to the nearest existing folder, then creates one level at a time on the way back,
        // so each new folder gets the owner-only mode. The root is its own parent, which ends the
        // climb.
        if (parent != path && !makeOwnerFolder(parent))
            return false;
        // mkdir also fails when another process has just made the folder; that is fine as long as
        // a folder is there now.
        if (!QDir().mkdir(path, kOwnerFolder) && !QFileInfo(path).isDir())
            return false;
        return true;
    }
    return info.isDir();
}

void tightenFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(path);
    // Only a folder this user owns is changed. Mode 0755 leaves group and other bits after the
    // mask and becomes 0700; 0700 leaves none and is not touched.
    if (info.ownerId() == ::geteuid() && (info.permissions() & ~kOwnerFolder) != 0)
        QFile::setPermissions(path, kOwnerFolder);
#else
    Q_UNUSED(path);
#endif
}

} // namespace

void JsonPreferenceStore::save(const QJsonObject &next)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!makeOwnerFolder(folder))
        throw PreferenceError("cannot create folder " + folder.toStdString());
    tightenFolder(folder);
    // QSaveFile writes to a temporary file that replaces the target in commit(), so a failure
    // before that keeps the old preferences.
    QSaveFile file(m_path);
    // The mode is set on the new copy before anything is written to it, so no rewrite
    // ever leaves the values readable by others, even for a moment.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerFile))
        throw PreferenceError("cannot write preferences " + m_path.toStdString() + ": "
                              + file.errorString().toStdString());
    // The result is not needed here: QSaveFile remembers a write error and commit() then fails.
    file.write(QJsonDocument(next).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw PreferenceError("cannot write preferences " + m_path.toStdString() + ": "
                              + file.errorString().toStdString());
    m_values = next;
}

std::optional<QVariant> JsonPreferenceStore::value(const QString &key)
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    const auto it = m_values.constFind(key);
    // A stored null reads as absent, though keys() still lists it.
    if (it == m_values.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    // ["a", "b"] comes back as a QStringList, as does an empty array; one item that is not text,
    // as in ["a", 1], makes the whole array a plain variant list.
    if (it->isArray()) {
        QStringList list;
        for (const auto &item : it->toArray()) {
            if (!item.isString())
                return it->toVariant();
            list.append(item.toString());
        }
        return QVariant(list);
    }
    if (it->isDouble()) {
        const double d = it->toDouble();
        // JSON has a single number type. 3.0 gives i = 3, which equals d, so an integer is
        // returned; for 2.5 toInteger() falls back to 0, which differs, so the double is kept.
        const auto i = it->toInteger();
        if (static_cast<double>(i) == d)
            return QVariant(static_cast<qlonglong>(i));
        return QVariant(d);
    }
    return it->toVariant();
}

void JsonPreferenceStore::setValue(const QString &key, const QVariant &value)
{
    std::lock_guard lock(m_mutex);
    // The file as it is now, not as this store last saw it: another writer's keys stay.
    QJsonObject next = readFile();
    // Taken over before saving, so if save() throws, memory still matches the file just read.
    m_values = next;
    m_loaded = true;
    if (value.typeId() == QMetaType::QStringList)
        next.insert(key, QJsonArray::fromStringList(value.toStringList()));
    else
        next.insert(key, QJsonValue::fromVariant(value));
    save(next);
}

void JsonPreferenceStore::remove(const QString &key)
{
    std::lock_guard lock(m_mutex);
    QJsonObject next = readFile();
    m_values = next;
    m_loaded = true;
    // An absent key causes no rewrite, but the copy in memory has been refreshed.
    if (!next.contains(key))
        return;
    next.remove(key);
    save(next);
}

std::optional<QString> JsonPreferenceStore::damagedFileMovedTo()
{
    std::lock_guard lock(m_mutex);
    // Damage is noticed only while reading, so the file must be loaded before this can answer.
    ensureLoaded();
    return m_movedAside;
}

QStringList JsonPreferenceStore::keys()
{
    std::lock_guard lock(m_mutex);
    ensureLoaded();
    return m_values.keys();
}

} // namespace vk
