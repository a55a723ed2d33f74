#pragma once

#include <QCoroTask>
#include <QSet>

#include <functional>

class QWidget;

namespace vk {

class AppScope;
struct PartyModel;
enum class DashboardPage;
enum class DashboardPartyPage;

// The pages the shell opens by name; one place to swap a page for its successor.
QWidget *dashboardRoute(AppScope &scope);
QWidget *loginRoute(AppScope &scope);

// What a page opened from the dashboard reaches back to.
struct DashboardPageLinks {
    // Returns a tab to the home tab; empty for pages pushed over the dashboard.
    std::function<void()> onBack;
    std::function<QWidget *(DashboardPartyPage page, const PartyModel &party)> openPartyPage;
    std::function<QCoro::Task<QSet<int>>()> pendingReminderIds;
};

// Every area's page the dashboard opens from its tabs and its menu.
QWidget *dashboardPageRoute(AppScope &scope, DashboardPage page, DashboardPageLinks links);
// A party's own page with its statement.
QWidget *partyDetailRoute(AppScope &scope, const PartyModel &party);

} // namespace vk
