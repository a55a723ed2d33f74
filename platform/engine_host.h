#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace vk {

// What the engine offers the app library it runs: the start arguments, the asset
// folder and the place for the app's root view.
class EngineHost {
public:
    static constexpr const char *kInterface = "vk.engine_host";
    virtual ~EngineHost() = default;
    virtual QStringList entrypointArguments() const = 0;
    virtual QString assetFolder() const = 0;
    // The engine's view takes the widget (and its ownership) as its content.
    virtual void showRootView(QWidget *view) = 0;
};

} // namespace vk
