// The app library's exported entry point. Until the application shell exists it has
// nothing to show, so it reports that and answers failure.
#include "app/utils/diagnostics.h"

extern "C" __attribute__((visibility("default"))) int vk_app_main()
{
    vk::diag(QStringLiteral("The program cannot be started yet: the application shell is not built."));
    return 1;
}
