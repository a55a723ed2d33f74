/*
 * Decides at start-up whether the app may go on, from settings rows read from the server and the
 * installed version. Reading, deciding and acting are kept apart: readSettings fetches the rows,
 * decideStartGate turns them into a result and an ordered list of actions without touching the
 * host, and run carries those actions out one by one. Settings that cannot be read let the start
 * go on. An inactive app or a required update blocks ordinary users, while an administrator gets
 * notices instead.
 */
#include "app/main/start_gate.h"

#include "app/services/api_service.h"
#include "app/services/app_version_service.h"
#include "app/services/settings_query.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "platform/platform.h"
#include "platform/version_info.h"


namespace vk {

namespace {

const QString kStatus = QStringLiteral("app_status");
const QString kVersionCode = QStringLiteral("version_code");
const QString kAppVersion = QStringLiteral("app_version");
const QString kUpdateRequire = QStringLiteral("update_require");
const QString kUpdateRequireEnabled = QStringLiteral("update_require_enabled");
const QString kUpdateUrl = QStringLiteral("update_url");
const QString kUpdateMessage = QStringLiteral("update_message");

// Empty text, a dotted version such as "1.2" and a number too large for 64 bits all give no value,
// so callers can tell them from a real 0.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// For the log only: keeps a missing key ("null") apart from one stored empty.
QString rawOrNull(const GateSettings &settings, const QString &key)
{
    return settings.contains(key) ? settings.value(key) : QStringLiteral("null");
}

bool isRequired(const GateSettings &settings)
{
    QString value = QStringLiteral("false");
    // The first key wins by being present, whatever it holds: an empty update_require gives false
    // even when update_require_enabled is "true".
    if (settings.contains(kUpdateRequire))
        value = settings.value(kUpdateRequire);
    else if (settings.contains(kUpdateRequireEnabled))
        value = settings.value(kUpdateRequireEnabled);
    // Lower-cased but not trimmed: " true" is not required.
    value = value.toLower();
    for (const char *on : {"true", "1", "enabled", "active", "on"}) {
        if (value == QLatin1String(on))
            return true;
    }
    return false;
}

struct VersionCheck {
    bool updateAvailable = false;
    QString versionLine;
};

VersionCheck checkVersion(const GateSettings &settings, const std::optional<QString> &installedVersion,
                          const std::optional<QString> &installedBuild, QList<GateAction> &actions)
{
    // Without an installed version there is nothing to compare, so no update is reported and no
    // log action is queued.
    if (!installedVersion || !installedBuild)
        return {};
    // A build that is not a number counts as 0, which makes a required code of 1 or more an
    // update.
    const qint64 build = wholeNumber(*installedBuild).value_or(0);
    VersionCheck check;
    const QString code = settings.value(kVersionCode).trimmed();
    // A numeric version_code decides alone and app_version is then not compared. With build 45, a
    // code of 50 means an update (45 < 50) and a code of 45 does not.
    if (const auto required = wholeNumber(code)) {
        check.updateAvailable = build < *required;
        check.versionLine = QStringLiteral("Installed build ") + QString::number(build)
                            + QStringLiteral(" • Required build ") + QString::number(*required);
    } else {
        const QString version = settings.value(kAppVersion).trimmed();
        check.updateAvailable = !version.isEmpty() && version != *installedVersion
                                && AppVersionService::_isNewerVersion(version, *installedVersion);
        check.versionLine = QStringLiteral("Installed ") + *installedVersion + QStringLiteral(" • Required ")
                            + version;
    }
    actions.append({GateAction::Kind::log,
                    QStringLiteral("[Gate] current=") + *installedVersion + u'+' + QString::number(build)
                        + QStringLiteral(", server=") + rawOrNull(settings, kAppVersion) + u'+'
                        + rawOrNull(settings, kVersionCode) + QStringLiteral(", updateAvailable=")
                        + (check.updateAvailable ? QStringLiteral("true") : QStringLiteral("false"))});
    return check;
}

} // namespace

const QStringList &StartGate::settingKeys()
{
    static const QStringList keys{kStatus,      kVersionCode, kAppVersion,   kUpdateRequire,
                                  kUpdateRequireEnabled, kUpdateUrl, kUpdateMessage};
    return keys;
}

// Unlike the update flag, the value is trimmed, so " Off " counts as off. A word outside the list
// leaves the app on.
bool StartGate::statusOff(const QString &value)
{
    const QString v = value.trimmed().toLower();
    for (const char *off : {"inactive", "0", "disabled", "off", "false"}) {
        if (v == QLatin1String(off))
            return true;
    }
    return false;
}

GateDecision StartGate::decideStartGate(const GateSettings &settings,
                                        const std::optional<QString> &installedVersion,
                                        const std::optional<QString> &installedBuild, bool isAdmin)
{
    GateDecision decision;
    QList<GateAction> &actions = decision.actions;

    const QString status = settings.value(kStatus).trimmed();
    const bool appOn = status.isEmpty() || !statusOff(status);
    // Runs before the status is acted on, so its log action comes first in the list even when the
    // app is inactive.
    const VersionCheck version = checkVersion(settings, installedVersion, installedBuild, actions);
    const bool required = isRequired(settings);
    const QString url = settings.value(kUpdateUrl).trimmed();
    QString message = settings.value(kUpdateMessage).trimmed();
    if (message.isEmpty())
        message = appTrStatic("update_msg_default");

    // Status goes before version: an ordinary user of an inactive app gets the blocked view and no
    // update dialog. An administrator falls through and may collect a second notice, for a
    // required update, after this one.
    if (!appOn) {
        if (!isAdmin) {
            actions.append({GateAction::Kind::blockedView, appTrStatic("app_unavailable")});
            decision.result = GateResult::blocked;
            return decision;
        }
        actions.append({GateAction::Kind::adminNotice, appTrStatic("app_inactive_admin"), appTrStatic("admin_notice")});
    }
    if (version.updateAvailable) {
        if (required && !isAdmin) {
            actions.append({GateAction::Kind::forceUpdate, message, {}, url, version.versionLine});
            decision.result = GateResult::blocked;
            return decision;
        }
        if (required) {
            actions.append({GateAction::Kind::adminNotice,
                            appTrStatic("app_update_required_admin") + QStringLiteral("\n\n") + message,
                            appTrStatic("admin_notice")});
        } else {
            // An optional update leaves the result as it was and shows the user nothing.
            actions.append({GateAction::Kind::log, QStringLiteral("[Gate] Optional update available (")
                                                       + version.versionLine + QStringLiteral(") — deferred.")});
        }
    }
    return decision;
}

QCoro::Task<std::optional<GateSettings>> StartGate::readSettings(ApiClient &api, std::chrono::milliseconds limit)
{
    // The seven keys together under one limit; an answer without any row counts as none.
    auto read = [](ApiClient &client) -> QCoro::Task<std::optional<GateSettings>> {
        // The client comes in as a parameter because a lambda coroutine's captures live in the
        // closure, which would be gone if the read outlasted this function.
        const RowsReply reply = co_await querySettingRows(client, settingKeys());
        if (!reply.answered() || reply.rows->isEmpty())
            co_return std::nullopt;
        co_return settingValues(*reply.rows);
    };
    try {
        std::optional<std::optional<GateSettings>> result = co_await withTimeout(read(api), limit);
        // The outer optional is empty when the limit ran out, the inner one when no usable rows
        // came; callers see the same nullopt for both.
        if (!result)
            co_return std::nullopt;
        co_return *result;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Gate] Could not read the settings: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<GateResult> StartGate::run(GateHost &host, ApiClient &api, bool isAdmin, std::chrono::milliseconds limit)
{
    // The limit covers the read alone, not the time a notice or dialog stays open.
    return run(host, readSettings(api, limit), isAdmin);
}

// QCoro tasks start running when they are created, so a caller can begin the read early and pass
// it in here.
QCoro::Task<GateResult> StartGate::run(GateHost &host, QCoro::Task<std::optional<GateSettings>> reads, bool isAdmin)
{
    const std::optional<GateSettings> settings = co_await std::move(reads);
    // The host is asked again after the wait, since it may have gone from view meanwhile.
    if (!settings || !host.isShown())
        co_return GateResult::go;

    std::optional<QString> version;
    std::optional<QString> build;
    if (auto info = Platform::get<VersionInfo>()) {
        const QString full = info->productVersion();
        // "2.1.0+45" splits into version "2.1.0" and build "45". Without a plus the build is empty
        // but still set, so the version check runs with build 0.
        const qsizetype plus = full.indexOf(u'+');
        version = plus < 0 ? full : full.left(plus);
        build = plus < 0 ? QString() : full.mid(plus + 1);
    }
    const GateDecision decision = decideStartGate(*settings, version, build, isAdmin);
    for (const GateAction &action : decision.actions) {
        switch (action.kind) {
        case GateAction::Kind::log:
            diag(action.text);
            break;
        case GateAction::Kind::blockedView:
            host.setGateMessage(action.text);
            break;
        case GateAction::Kind::adminNotice:
            co_await host.showInfoPopup(action.title, action.text);
            // With the host gone while the notice was open, the remaining actions are dropped and
            // blocked is returned, whatever the decision said.
            if (!host.isShown())
                co_return GateResult::blocked;
            break;
        case GateAction::Kind::forceUpdate:
            // No check of the host is needed afterwards: this action is the last in its list and
            // its decision is already blocked.
            co_await host.showForceUpdateDialog(action.url, action.versionLine, action.text);
            break;
        }
    }
    co_return decision.result;
}

} // namespace vk
