#pragma once

#include "platform/preference_store.h"

#include <QHash>

#include <functional>

#include <mutex>

namespace vk::test {

// In-memory preferences that can be told to fail.
class FakePreferenceStore : public PreferenceStore {
public:
    std::optional<QVariant> value(const QString &key) override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() override;

    // Called after each successful write, with its key.
    std::function<void(const QString &key)> onWrite;
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;

private:
    std::mutex m_mutex;
    QHash<QString, QVariant> m_values;
};

} // namespace vk::test
