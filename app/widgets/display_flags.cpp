/*
 * Holds one flag in memory and mirrors it in the preferences. load() takes the stored value over,
 * while setShowSecondarySum() changes the flag and tells listeners before it writes. Both change
 * the member before emitting, so a listener that reads showSecondarySum() gets the new value.
 */
#include "app/widgets/display_flags.h"

#include "platform/preference_store.h"
#include "platform/services.h"

namespace vk {

DisplayFlags::DisplayFlags(PreferenceStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

DisplayFlags &DisplayFlags::instance()
{
    // Kept for the whole process, like the other holders.
    static DisplayFlags *flags = new DisplayFlags();
    return *flags;
}

PreferenceStore &DisplayFlags::store() const
{
    return m_store ? *m_store : preferences();
}

QCoro::Task<> DisplayFlags::load()
{
    bool stored = true;
    try {
        stored = store().getBool(QLatin1String(kKey)).value_or(true);
    } catch (const PreferenceError &) {
        // Leaves before the comparison, so a failed read is not mistaken for an absent key, which
        // counts as true.
        co_return;
    }
    if (stored == m_showSecondarySum)
        co_return;
    m_showSecondarySum = stored;
    Q_EMIT changed();
}

QCoro::Task<bool> DisplayFlags::setShowSecondarySum(bool value)
{
    if (value == m_showSecondarySum)
        co_return true;
    m_showSecondarySum = value;
    Q_EMIT changed();
    try {
        store().setBool(QLatin1String(kKey), value);
    } catch (const PreferenceError &) {
        co_return false;
    }
    co_return true;
}

} // namespace vk
