#pragma once

#include "engine/plugin_registrar.h"
#include "engine/project.h"

#include <QLibrary>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace vk::engine {

class View;
class AppHost;

// A running app library: loaded from the project, its entry point run on the event
// loop once the host has had the chance to register its plug-ins.
class Engine {
public:
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // The registrar for a registration name, made on first request; the order of
    // first requests is the order of registration.
    PluginRegistrar *registrarForPlugin(const QString &name);
    QStringList registrationNames() const;

    void setNextFrameCallback(std::function<void()> callback);
    // Qt reads the system's fonts itself; the view re-lays out its text.
    void reloadSystemFonts();

    const Project &project() const { return m_project; }
    bool entrypointRan() const { return m_entrypointRan; }

private:
    friend class ViewController;
    using Entrypoint = void (*)();
    Engine(Project project, View *view, std::unique_ptr<QLibrary> library, Entrypoint entry);
    void start();
    void runEntrypoint();

    Project m_project;
    QPointer<View> m_view;
    std::unique_ptr<QLibrary> m_library;
    Entrypoint m_entry = nullptr;
    std::shared_ptr<AppHost> m_host;
    std::vector<std::unique_ptr<PluginRegistrar>> m_registrars;
    bool m_entrypointRan = false;
};

} // namespace vk::engine
