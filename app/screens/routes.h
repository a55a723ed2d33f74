#pragma once

class QWidget;

namespace vk {

class AppScope;

// The pages the shell opens by name; one place to swap a page for its successor.
QWidget *dashboardRoute(AppScope &scope);
QWidget *loginRoute(AppScope &scope);

} // namespace vk
