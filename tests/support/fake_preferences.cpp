/*
 * Keeps preferences in a hash behind one mutex and throws PreferenceError while the failure switch
 * for reads or for writes is on, so callers can be tried against a store that stops answering.
 */
#include "tests/support/fake_preferences.h"

namespace vk::test {

std::optional<QVariant> FakePreferenceStore::value(const QString &key)
{
    std::lock_guard lock(m_mutex);
    if (failReads)
        throw PreferenceError("preference store unavailable");
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void FakePreferenceStore::setValue(const QString &key, const QVariant &value)
{
    {
        std::lock_guard lock(m_mutex);
        if (failWrites)
            throw PreferenceError("preference store unavailable");
        m_values.insert(key, value);
        ++writes;
    }
    // Runs after the inner block has released the mutex: it is not recursive, so a callback that
    // reads this store would otherwise deadlock.
    if (onWrite)
        onWrite(key);
}

void FakePreferenceStore::remove(const QString &key)
{
    std::lock_guard lock(m_mutex);
    if (failWrites)
        throw PreferenceError("preference store unavailable");
    m_values.remove(key);
    ++writes;
}

QStringList FakePreferenceStore::keys()
{
    std::lock_guard lock(m_mutex);
    if (failReads)
        throw PreferenceError("preference store unavailable");
    return m_values.keys();
}

} // namespace vk::test
