#pragma once

#include "platform/platform.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace vk::engine {

// What a plug-in's registration function is handed: its registration name, the
// window its dialogs belong to, and the way to offer its service to the app.
class PluginRegistrar {
public:
    PluginRegistrar(QString name, QWidget *view);
    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar &) = delete;
    PluginRegistrar &operator=(const PluginRegistrar &) = delete;

    const QString &name() const { return m_name; }
    // The engine's view, null once it is gone. Plug-ins keep it and ask for its
    // window when they open a dialog: the host attaches the view after registration.
    QWidget *view() const { return m_view; }
    QWidget *window() const;

    // Puts the implementation into the platform registry, where the app finds it.
    // It is taken out again when the engine shuts down, unless replaced meanwhile.
    template <class T>
    void provide(std::shared_ptr<T> impl)
    {
        Platform::provide<T>(impl);
        m_interfaces.append(QString::fromLatin1(T::kInterface));
        m_withdraw.push_back([impl] {
            if (Platform::get<T>() == impl)
                Platform::clear<T>();
        });
    }

    QStringList providedInterfaces() const { return m_interfaces; }
    void withdraw();

private:
    QString m_name;
    QPointer<QWidget> m_view;
    QStringList m_interfaces;
    std::vector<std::function<void()>> m_withdraw;
};

} // namespace vk::engine
