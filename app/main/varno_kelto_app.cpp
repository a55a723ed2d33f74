#include "app/main/varno_kelto_app.h"

#include "app/main/app_startup_steps.h"
#include "app/main/main_view.h"
#include "app/main/splash_screen.h"
#include "app/providers/app_scope.h"
#include "app/screens/shared/share_handover.h"
#include "app/theme/app_fonts.h"
#include "app/widgets/navigator.h"
#include "platform/services.h"

#include <QDateTime>

namespace vk {

QWidget *VarnoKeltoApp::build(AppScope &scope)
{
    // Nothing before the splash's first frame shows text: the fonts register meanwhile.
    AppFonts::preload();
    // Files handed to other programs at an earlier start have served their purpose.
    removeStaleShareFiles(QDateTime::fromMSecsSinceEpoch(clock().nowMicros() / 1000));
    // The main view looks up the language first; the splash makes the other holders.
    auto *view = new MainView(scope);
    view->navigator()->push(new SplashScreen(std::make_shared<AppStartupSteps>(scope)));
    return view;
}

} // namespace vk
