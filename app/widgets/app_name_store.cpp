/*
 * Reads the stored business name; a PreferenceError, a missing value and a blank one all end in
 * the default name, so the caller gets a text to show in each case.
 */
#include "app/widgets/app_name_store.h"

#include "platform/preference_store.h"
#include "platform/services.h"

namespace vk {

QCoro::Task<QString> AppNameStore::loadName()
{
    QString name;
    try {
        name = preferences().getString(QLatin1String(kKey)).value_or(QString()).trimmed();
    } catch (const PreferenceError &) {
        name.clear();
    }
    co_return name.isEmpty() ? QString::fromLatin1(kDefaultName) : name;
}

} // namespace vk
