#pragma once

#include "platform/preference_store.h"

#include <QJsonObject>

#include <mutex>

namespace vk {

// Preferences kept in one JSON file, rewritten atomically on every change. A change
// reads the file again first and alters only its own key: what another store wrote
// or removed meanwhile is kept.
class JsonPreferenceStore : public PreferenceStore {
public:
    explicit JsonPreferenceStore(QString filePath);

    std::optional<QVariant> value(const QString &key) override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() override;
    std::optional<QString> damagedFileMovedTo() override;

    QString filePath() const { return m_path; }

private:
    QJsonObject readFile();
    void ensureLoaded();
    void save(const QJsonObject &next);

    QString m_path;
    std::mutex m_mutex;
    bool m_loaded = false;
    QJsonObject m_values;
    std::optional<QString> m_movedAside;
};

} // namespace vk
