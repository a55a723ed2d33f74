/*
 * Answers every reminder request the way a desktop without local notifications can, and keeps the
 * little state this needs in one process-wide record. init() settles a time zone name once; apart
 * from scheduling, the asynchronous methods await it before giving their fixed answers. A refused
 * cancel leaves its text for lastError(), and the next scheduling call clears it.
 */
#include "app/services/party_notification_service.h"

#include "app/utils/diagnostics.h"
#include "platform/local_time_zone.h"
#include "platform/platform.h"
#include "platform/services.h"

#include <QTimeZone>

namespace vk {

namespace {

const QString kFallbackZone = QStringLiteral("Asia/Dhaka");

struct State {
    NavigatorKey navigator;
    bool initialised = false;
    std::optional<QString> zone;
    std::optional<QString> lastError;
    std::optional<QDateTime> lastScheduledAt;
};

State &state()
{
    // Built on the first call, so code running during static initialisation also gets a finished
    // object. The members have no lock.
    static State s;
    return s;
}

// Qt's list of zones leaves out some it can build (Etc/UTC among them): a zone that
// builds is known.
bool knownZone(const QString &name)
{
    return QTimeZone(name.toUtf8()).isValid();
}

// What this platform's notification facility does with a cancel.
QString cancelUnsupported()
{
    return QStringLiteral("Local notifications are not available on this platform.");
}

} // namespace

NavigatorKey &PartyNotificationService::navigatorKey()
{
    // Given out by reference because attach() must change the one shared key. It needs no init().
    return state().navigator;
}

QCoro::Task<void> PartyNotificationService::init()
{
    if (state().initialised)
        co_return;
    const auto zones = Platform::get<LocalTimeZone>();
    std::optional<QString> name;
    QString failure;
    try {
        // Each way of ending up without a usable name is thrown, so one handler turns them all
        // into a text; an empty text afterwards means the name can be used.
        if (!zones)
            throw std::runtime_error("no time zone facility");
        name = co_await zones->localTimeZoneName();
        if (!name || name->trimmed().isEmpty())
            throw std::runtime_error("the system named no time zone");
        if (!knownZone(*name))
            throw std::runtime_error("unknown time zone " + name->toStdString());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty()) {
        const QTimeZone zone(name->toUtf8());
        const qint64 nowMs = clock().nowMicros() / 1000;
        // The offset is the one in force now, daylight saving included, and serves only the
        // diagnostic line. Qt gives seconds: six hours ahead is 21600, logged as 21600000.
        const qint64 offsetMs = qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC))) * 1000;
        state().zone = *name;
        diag(QStringLiteral("[Notify] timezone: ") + *name + QStringLiteral(" offset=") + QString::number(offsetMs));
    } else {
        diag(QStringLiteral("[Notify] timezone lookup failed (") + failure + QStringLiteral("), using ") + kFallbackZone);
        // The fallback is tried as well, since a machine without zone data cannot build it;
        // localZone() then answers none.
        if (QTimeZone(kFallbackZone.toUtf8()).isValid())
            state().zone = kFallbackZone;
        else
            state().zone.reset();
    }
    // The notification facility of this platform accepts at once; nothing to set up.
    state().initialised = true;
}

bool PartyNotificationService::initialised()
{
    return state().initialised;
}

std::optional<QString> PartyNotificationService::localZone()
{
    return state().zone;
}

QCoro::Task<std::optional<PartyModel>> PartyNotificationService::consumeLaunchTap()
{
    co_await init();
    co_return std::nullopt;
}

QCoro::Task<ReminderResult> PartyNotificationService::schedulePartyReminder(PartyModel, QString, QString, QDateTime)
{
    // Clears the text of an earlier cancel, so lastError() does not report it after this call.
    state().lastError.reset();
    diag(QStringLiteral("[Notify] Local reminders need Android or iOS."));
    co_return ReminderResult::unsupported;
}

QCoro::Task<bool> PartyNotificationService::cancelPartyReminder(qint64)
{
    co_await init();
    const QString failure = cancelUnsupported();
    diag(QStringLiteral("[Notify] cancel failed: ") + failure);
    state().lastError = failure;
    co_return false;
}

QCoro::Task<bool> PartyNotificationService::hasPendingReminder(qint64)
{
    co_await init();
    co_return false;
}

QCoro::Task<QSet<int>> PartyNotificationService::pendingNotificationIds()
{
    co_await init();
    co_return QSet<int>{};
}

bool PartyNotificationService::hasPendingIn(const QSet<int> &ids, qint64 partyId)
{
    return ids.contains(idForParty(partyId));
}

int PartyNotificationService::idForParty(qint64 partyId)
{
    // The fixed seed 0 gives a party the same id in every run, unlike Qt's per-process seed. The
    // mask drops the sign bit: a hash of 0x80000005 becomes 5. Hashes that agree in their low 31
    // bits share an id.
    return int(qHash(partyId, 0) & 0x7FFFFFFF);
}

QCoro::Task<bool> PartyNotificationService::canUseExactAlarms()
{
    co_await init();
    co_return true;
}

QCoro::Task<void> PartyNotificationService::requestExactAlarms()
{
    co_await init();
}

std::optional<QString> PartyNotificationService::lastError()
{
    return state().lastError;
}

std::optional<QDateTime> PartyNotificationService::lastScheduledAt()
{
    return state().lastScheduledAt;
}

void PartyNotificationService::resetForTesting()
{
    // The navigator stays attached; only the set-up and the last error are forgotten.
    State &s = state();
    s.initialised = false;
    s.zone.reset();
    s.lastError.reset();
}

} // namespace vk
