#pragma once

#include "engine/engine.h"
#include "engine/project.h"
#include "engine/view.h"

#include <QtGlobal>

#include <memory>
#include <optional>

namespace vk::engine {

// Owns an engine and its view. Creation never fails outright: a controller whose
// engine or view is missing tells the host that the app cannot run. Releasing the
// controller shuts the engine down.
class ViewController {
public:
    static std::unique_ptr<ViewController> create(int widthPixels, int heightPixels,
                                                  const Project &project);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    Engine *engine() const { return m_engine.get(); }
    View *view() const { return m_view; }

    // A top-level window message offered to the engine: a result when it handled it.
    // Qt receives its own windows' messages, so the Qt engine leaves every one to the host.
    std::optional<qintptr> handleTopLevelWindowMessage(quintptr window, quint32 message,
                                                       quintptr wparam, qintptr lparam);
    void forceRedraw();
    // Why the engine or its view could not be made ("" when they were).
    const QString &failure() const { return m_failure; }

private:
    ViewController() = default;

    std::unique_ptr<Engine> m_engine;
    QPointer<View> m_view;
    QString m_failure;
};

} // namespace vk::engine
