/*
 * Holds preferences in a hash that lives as long as the object, with one mutex around each access
 * so that threads can share a store. Values come back as the variants that were set, without the
 * conversions a JSON file brings.
 */
#pragma once

#include "platform/preference_store.h"

#include <QHash>

#include <mutex>

namespace vk {

// Preferences held in memory only: for programs that must not touch the user's file.
class MemoryPreferenceStore : public PreferenceStore {
public:
    std::optional<QVariant> value(const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_values.constFind(key);
        // Copied out while the lock is held. A key set to a null variant still counts as present.
        return it == m_values.constEnd() ? std::nullopt : std::optional<QVariant>(*it);
    }
    void setValue(const QString &key, const QVariant &value) override
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
    }
    void remove(const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        m_values.remove(key);
    }
    QStringList keys() override
    {
        std::lock_guard lock(m_mutex);
        return m_values.keys();
    }

private:
    std::mutex m_mutex;
    QHash<QString, QVariant> m_values;
};

} // namespace vk
