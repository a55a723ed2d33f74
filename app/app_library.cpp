// The app library's exported entry point, run by the engine once the host has
// registered its plug-ins.
#include "app/main/starting_view.h"
#include "app/utils/diagnostics.h"
#include "platform/engine_host.h"
#include "platform/platform.h"

extern "C" __attribute__((visibility("default"))) void vk_app_main()
{
    auto host = vk::Platform::get<vk::EngineHost>();
    if (!host) {
        vk::diag(QStringLiteral("[App] No engine to show the app in."));
        return;
    }
    host->showRootView(new vk::StartingView);
}
