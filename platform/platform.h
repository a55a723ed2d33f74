#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace vk {

// Hands out the registered implementation of each platform facility. The host's
// plug-in registration fills it; tests put fakes in. Each interface names itself
// with a static `kInterface` text, so the registry needs no list of them.
class Platform {
public:
    template <class T>
    static std::shared_ptr<T> get()
    {
        return std::static_pointer_cast<T>(slot(QString::fromLatin1(T::kInterface)));
    }

    template <class T>
    static void provide(std::shared_ptr<T> impl)
    {
        setSlot(QString::fromLatin1(T::kInterface), std::move(impl));
    }

    template <class T>
    static void clear()
    {
        setSlot(QString::fromLatin1(T::kInterface), nullptr);
    }

    // Names of the interfaces provided so far, in the order they were first provided.
    static QStringList providedInterfaces();

private:
    static std::shared_ptr<void> slot(const QString &name);
    static void setSlot(const QString &name, std::shared_ptr<void> impl);
};

// Puts an implementation in for the lifetime of the guard and restores the earlier one.
template <class T>
class ScopedProvide {
public:
    explicit ScopedProvide(std::shared_ptr<T> impl)
        : m_previous(Platform::get<T>())
    {
        Platform::provide<T>(std::move(impl));
    }
    ~ScopedProvide() { Platform::provide<T>(m_previous); }
    ScopedProvide(const ScopedProvide &) = delete;
    ScopedProvide &operator=(const ScopedProvide &) = delete;

private:
    std::shared_ptr<T> m_previous;
};

} // namespace vk
