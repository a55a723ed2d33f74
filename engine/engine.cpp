/*
 * Runs the app library's entry point on the event loop and connects the library to the view that
 * shows its widgets. Starting publishes a host object in the platform registry and then queues the
 * entry point, which can use that host to read its arguments and hand over a root widget. The view
 * is held through guarded pointers, since it may be destroyed before the engine or the host.
 */
#include "engine/engine.h"

#include "engine/view.h"
#include "platform/debug_output.h"
#include "platform/engine_host.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QTimer>

#include <exception>

namespace vk::engine {

// The engine as the app library sees it through the platform registry.
class AppHost : public EngineHost {
public:
    AppHost(const Project &project, View *view)
        : m_view(view)
        , m_assets(resolveProjectPath(project.assetsPath))
    {
        for (const auto &argument : project.entrypointArguments)
            m_arguments.append(QString::fromUtf8(argument.data(), qsizetype(argument.size())));
    }

    QStringList entrypointArguments() const override { return m_arguments; }
    QString assetFolder() const override { return m_assets; }
    void showRootView(QWidget *root) override
    {
        if (!root)
            return;
        if (!m_view) {
            // With the view gone nobody else takes the widget, so it is deleted here, once control
            // is back in the event loop.
            root->deleteLater();
            return;
        }
        m_view->setRootView(root);
    }

private:
    QPointer<View> m_view;
    QString m_assets;
    QStringList m_arguments;
};

// The host is built from m_project, not from the parameter, which has been moved from by then;
// this relies on m_project being declared before m_host.
Engine::Engine(Project project, View *view, std::unique_ptr<QLibrary> library, Entrypoint entry)
    : m_project(std::move(project))
    , m_view(view)
    , m_library(std::move(library))
    , m_entry(entry)
    , m_host(std::make_shared<AppHost>(m_project, view))
{
}

Engine::~Engine()
{
    // Another engine may have put its own host in the registry since, and that one must stay.
    if (Platform::get<EngineHost>() == m_host)
        Platform::clear<EngineHost>();
    // Plug-ins are withdrawn last registered first. The library stays loaded: the
    // app's process-wide objects may still use its code.
    while (!m_registrars.empty())
        m_registrars.pop_back();
}

void Engine::start()
{
    Platform::provide<EngineHost>(m_host);
    QTimer::singleShot(0, m_view.data(), [this] { runEntrypoint(); });
}

void Engine::runEntrypoint()
{
    if (m_entrypointRan)
        return;
    // Set before the call, so an entry point that throws or re-enters the event loop is not run a
    // second time.
    m_entrypointRan = true;
    // Exceptions stop here because Qt does not support throwing through its event loop.
    try {
        m_entry();
    } catch (const std::exception &e) {
        writeDebugLine(QStringLiteral("[Engine] The app's entry point failed: ")
                       + QString::fromUtf8(e.what()));
    } catch (...) {
        writeDebugLine(QStringLiteral("[Engine] The app's entry point failed."));
    }
}

// Registrars are held by unique_ptr, so pointers handed out earlier stay valid when the vector
// grows.
PluginRegistrar *Engine::registrarForPlugin(const QString &name)
{
    for (const auto &registrar : m_registrars)
        if (registrar->name() == name)
            return registrar.get();
    m_registrars.push_back(std::make_unique<PluginRegistrar>(name, m_view.data()));
    return m_registrars.back().get();
}

QStringList Engine::registrationNames() const
{
    QStringList names;
    for (const auto &registrar : m_registrars)
        names.append(registrar->name());
    return names;
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    if (m_view)
        m_view->setNextFrameCallback(std::move(callback));
}

void Engine::reloadSystemFonts()
{
    if (!m_view)
        return;
    QEvent change(QEvent::ApplicationFontChange);
    QCoreApplication::sendEvent(m_view.data(), &change);
    // sendEvent reaches a single receiver, so every descendant gets its own event, and
    // updateGeometry tells its layout that the size hint may have changed.
    for (QWidget *child : m_view->findChildren<QWidget *>()) {
        QEvent childChange(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(child, &childChange);
        child->updateGeometry();
    }
    m_view->update();
}

} // namespace vk::engine
