#pragma once

#include "platform/preference_store.h"

#include <QJsonObject>

#include <mutex>

namespace vk {

// Preferences kept in one JSON file, rewritten atomically on every change.
class JsonPreferenceStore : public PreferenceStore {
public:
    explicit JsonPreferenceStore(QString filePath);

    std::optional<QVariant> value(const QString &key) override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() override;

    QString filePath() const { return m_path; }

private:
    void ensureLoaded();
    void save(const QJsonObject &next);

    QString m_path;
    std::mutex m_mutex;
    bool m_loaded = false;
    QJsonObject m_values;
};

} // namespace vk
