/*
 * Builds the table of functions through which the dashboard reaches accounts, sync, database,
 * network and platform. The members set here are mostly small lambdas that pass their call to a
 * process-wide service, so a test can swap a single one. They keep raw pointers taken from the
 * scope, so the AppScope has to outlive the result and its copies.
 */
#include "app/screens/dashboard/dashboard_services.h"

#include "app/database/db_helper.h"
#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"
#include "app/screens/gates/app_update_gate.h"
#include "app/services/party_notification_service.h"
#include "app/services/remote_config_service.h"
#include "app/services/settings_query.h"
#include "app/widgets/display_flags.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"

namespace vk {

namespace {

// The given keys of `app_settings`; none when any query had no answer.
QCoro::Task<std::optional<QHash<QString, QString>>> readSettingKeys(ApiClient *api, QStringList keys)
{
    const RowsReply reply = co_await querySettingRows(*api, std::move(keys));
    if (!reply.answered())
        co_return std::nullopt;
    QHash<QString, QString> values;
    // A key without a row is missing from the result, which differs from nullopt; of two rows with
    // the same key the later one wins.
    for (const RowMap &row : *reply.rows)
        values.insert(settingKeyOf(row), settingValueOf(row));
    co_return values;
}

} // namespace

DashboardServices DashboardServices::fromProcess(AppScope &scope)
{
    // loginPage, page, partyPage and closeApplication stay empty here and timings keeps its
    // defaults; an empty std::function throws when called, so these four need a value before use.
    DashboardServices s;
    s.auth = &scope.auth();
    s.displayFlags = &DisplayFlags::instance();
    AuthProvider *auth = s.auth;
    s.ensureActiveAccount = [auth] { return auth->ensureActiveAccount(); };
    SyncService *sync = &scope.sync();
    DBHelper *db = &scope.db();
    s.forcedSync = [sync](qint64 id) { return sync->runSync(id, SyncFlags{.force = true}); };
    s.countPendingRows = [db](qint64 id) { return db->countPendingSyncRows(id); };
    s.isOnline = [sync] { return sync->isOnline(); };
    ApiClient *api = &scope.api();
    s.serverFullBackup = [api](QString email) { return api->serverFullBackup(std::move(email)); };
    s.refreshRemoteLink = [] { return RemoteConfigService::instance().refreshIfChanged(); };
    s.checkIntegrityAndSync = [sync](qint64 id) { return sync->checkIntegrityAndSync(id); };
    s.scheduleAutoBackup = [sync](qint64 id) { sync->scheduleAutoBackup(id); };
    s.updateGate = [](QWidget *context) { return AppUpdateGate::enforceOnDashboard(context); };
    s.readSettings = [api](QStringList keys) { return readSettingKeys(api, std::move(keys)); };
    s.pendingReminderIds = [] { return PartyNotificationService::pendingNotificationIds(); };
    s.openUrl = [](QUrl url) -> QCoro::Task<bool> {
        auto launcher = Platform::get<UrlLauncher>();
        if (!launcher)
            co_return false;
        // Another application is tried first; the platform's default way is used only when that
        // returns false.
        if (co_await launcher->launch(url, LaunchMode::ExternalApplication))
            co_return true;
        co_return co_await launcher->launch(url, LaunchMode::PlatformDefault);
    };
    s.nowMicros = [] {
        // SystemClock steps in when the platform offers no Clock.
        if (auto clock = Platform::get<Clock>())
            return clock->nowMicros();
        return SystemClock().nowMicros();
    };
    return s;
}

} // namespace vk
