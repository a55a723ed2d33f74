#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <stdexcept>

namespace vk {

class PreferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key-value preference store. Values are typed (text, bool, integer, real,
// list of texts); a typed read of a key holding another type answers none.
// Every operation raises PreferenceError when the store cannot be read or written.
class PreferenceStore {
public:
    static constexpr const char *kInterface = "vk.preferences";
    virtual ~PreferenceStore() = default;

    virtual std::optional<QVariant> value(const QString &key) = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual QStringList keys() = 0;
    // Where a damaged store was moved aside in this run (its values then started
    // empty), or none.
    virtual std::optional<QString> damagedFileMovedTo() { return std::nullopt; }

    bool contains(const QString &key) { return value(key).has_value(); }
    std::optional<QString> getString(const QString &key);
    std::optional<bool> getBool(const QString &key);
    std::optional<qint64> getInt(const QString &key);
    std::optional<double> getDouble(const QString &key);
    std::optional<QStringList> getStringList(const QString &key);

    void setString(const QString &key, const QString &v) { setValue(key, v); }
    void setBool(const QString &key, bool v) { setValue(key, v); }
    void setInt(const QString &key, qint64 v) { setValue(key, v); }
    void setDouble(const QString &key, double v) { setValue(key, v); }
    void setStringList(const QString &key, const QStringList &v) { setValue(key, v); }
};

} // namespace vk
