// The splash screen while starting, under the app lock and blocked by the start gate.
#include "app/main/splash_screen.h"
#include "app/utils/app_tr.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/shell_gallery.h"

namespace {

using vk::gallery::PreviewStartupSteps;

QWidget *splash(PreviewStartupSteps::View view)
{
    vk::SplashTimings timings;
    timings.animation = std::chrono::milliseconds(1);
    // The starting view waits for good; no error path while the gallery draws it.
    timings.database = std::chrono::hours(1);
    return new vk::SplashScreen(std::make_shared<PreviewStartupSteps>(view), timings);
}

const vk::gallery::Registration starting{{
    .name = QStringLiteral("splash"),
    .build = [](const vk::gallery::PageContext &) { return splash(PreviewStartupSteps::View::starting); },
}};
const vk::gallery::Registration locked{{
    .name = QStringLiteral("splash_lock"),
    .build = [](const vk::gallery::PageContext &) { return splash(PreviewStartupSteps::View::locked); },
}};
const vk::gallery::Registration blocked{{
    .name = QStringLiteral("splash_blocked"),
    .build = [](const vk::gallery::PageContext &) { return splash(PreviewStartupSteps::View::blocked); },
}};

} // namespace
