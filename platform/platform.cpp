/*
 * Keeps one process-wide table from interface name to implementation, guarded by a mutex. It
 * stores untyped pointers; Platform's templates choose the name and cast back.
 */
#include "platform/platform.h"

#include <QHash>

#include <mutex>

namespace vk {

namespace {
struct Registry {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<void>> impls;
    QStringList order;
};

Registry &registry()
{
    // Built on first use, so it is ready even for calls made during static initialisation.
    static Registry r;
    return r;
}
} // namespace

std::shared_ptr<void> Platform::slot(const QString &name)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    return r.impls.value(name);
}

void Platform::setSlot(const QString &name, std::shared_ptr<void> impl)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    // A cleared name keeps its place, so providing it again does not move it to the end.
    if (!r.order.contains(name) && impl)
        r.order.append(name);
    r.impls.insert(name, std::move(impl));
}

QStringList Platform::providedInterfaces()
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    QStringList out;
    for (const auto &name : r.order)
        if (r.impls.value(name))
            out.append(name);
    return out;
}

} // namespace vk
