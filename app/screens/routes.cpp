#include "app/screens/routes.h"

#include "app/providers/app_scope.h"
#include "app/screens/auth/login_screen.h"
#include "app/screens/dashboard/dashboard_screen.h"

namespace vk {

QWidget *dashboardRoute(AppScope &scope)
{
    return new DashboardScreen(scope);
}

QWidget *loginRoute(AppScope &scope)
{
    return new LoginScreen(scope);
}

} // namespace vk
