#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace vk {

class ApiClient;

enum class GateResult { go, blocked };

// The operator's switches as read from `app_settings`: a key is present only when the
// server answered a row for it (its value may be empty).
using GateSettings = QMap<QString, QString>;

// One thing the start gate does, in order.
struct GateAction {
    enum class Kind {
        log,           // a diagnostic line: text
        blockedView,   // the splash shows the blocked view with text
        adminNotice,   // the administrator notice: title, text; waits until closed
        forceUpdate,   // the update dialog that cannot be dismissed: url, versionLine, text
    };
    Kind kind;
    QString text{};
    QString title{};
    QString url{};
    QString versionLine{};

    bool operator==(const GateAction &) const = default;
};

struct GateDecision {
    QList<GateAction> actions;
    GateResult result = GateResult::go;
};

// Where the start gate runs: the splash screen gives it its blocked view and dialogs.
class GateHost {
public:
    virtual ~GateHost() = default;
    // False once the splash screen is gone; the gate then changes nothing.
    virtual bool isShown() const = 0;
    virtual void setGateMessage(const QString &message) = 0;
    virtual QCoro::Task<void> showInfoPopup(QString title, QString message) = 0;
    virtual QCoro::Task<void> showForceUpdateDialog(QString url, QString versionLine, QString message) = 0;
};

class StartGate {
public:
    StartGate() = delete;

    // All the reads together get this long.
    static constexpr std::chrono::milliseconds kReadLimit{8000};

    // The seven settings the gate reads, and only those.
    static const QStringList &settingKeys();

    // What the gate does with the settings read. The installed version and build come
    // from the program's version information (none when it could not be read).
    static GateDecision decideStartGate(const GateSettings &settings,
                                        const std::optional<QString> &installedVersion,
                                        const std::optional<QString> &installedBuild, bool isAdmin);

    // The availability value means "off".
    static bool statusOff(const QString &value);

    // The settings, or none when any request went unanswered, nothing at all came back
    // or the limit passed first (the gate then lets the start go on).
    static QCoro::Task<std::optional<GateSettings>> readSettings(ApiClient &api, std::chrono::milliseconds limit);

    // Reads, decides and acts; never throws. The version information is the platform's.
    static QCoro::Task<GateResult> run(GateHost &host, ApiClient &api, bool isAdmin,
                                       std::chrono::milliseconds limit = kReadLimit);
    // The same with reads already under way (`readSettings`, started earlier).
    static QCoro::Task<GateResult> run(GateHost &host, QCoro::Task<std::optional<GateSettings>> reads,
                                       bool isAdmin);
};

} // namespace vk
