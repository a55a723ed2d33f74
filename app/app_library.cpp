// The app library's exported entry point, run by the engine once the host has
// registered its plug-ins.
#include "app/main/varno_kelto_app.h"
#include "app/providers/app_scope.h"
#include "app/utils/diagnostics.h"
#include "platform/engine_host.h"
#include "platform/platform.h"
#include "platform/services.h"

extern "C" __attribute__((visibility("default"))) void vk_app_main()
{
    auto host = vk::Platform::get<vk::EngineHost>();
    if (!host) {
        vk::diag(QStringLiteral("[App] No engine to show the app in."));
        return;
    }
    // The default preference store asks for these while it is being made; making them
    // first keeps that first lookup from waiting on itself.
    vk::versionInfo();
    vk::userFolders();
    host->showRootView(vk::VarnoKeltoApp::build(vk::AppScope::instance()));
}
