#pragma once

#include "app/models/party_model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace vk {

class LocalTimeZone;

enum class ReminderResult { scheduled, unsupported, pastDate, failed, permissionDenied };

// The process-wide key of the application's navigation stack. The shell attaches
// its navigator; code outside any screen reaches it through current<Navigator>().
class NavigatorKey {
public:
    void attach(QObject *navigator) { m_navigator = navigator; }
    QObject *currentObject() const { return m_navigator.data(); }
    template <class N>
    N *current() const
    {
        return qobject_cast<N *>(m_navigator.data());
    }

private:
    QPointer<QObject> m_navigator;
};

// Local party reminders. This desktop has no local notifications: nothing is ever
// scheduled or pending and no launch comes from a reminder. The class also holds
// the navigator key.
class PartyNotificationService {
public:
    PartyNotificationService() = delete;

    static NavigatorKey &navigatorKey();

    // The time zone set-up, once per process (the flag is set when it ends).
    static QCoro::Task<void> init();
    static bool initialised();
    // The zone the set-up settled on ("Asia/Dhaka" when the system's is unknown).
    static std::optional<QString> localZone();

    static QCoro::Task<std::optional<PartyModel>> consumeLaunchTap();
    static QCoro::Task<ReminderResult> schedulePartyReminder(PartyModel party, QString amountText,
                                                             QString statusText, QDateTime at);
    static QCoro::Task<bool> cancelPartyReminder(qint64 partyId);
    static QCoro::Task<bool> hasPendingReminder(qint64 partyId);
    static QCoro::Task<QSet<int>> pendingNotificationIds();
    static bool hasPendingIn(const QSet<int> &ids, qint64 partyId);
    // Non-negative, 31 bits; the same for scheduling, cancelling and the pending tests.
    static int idForParty(qint64 partyId);
    static QCoro::Task<bool> canUseExactAlarms();
    static QCoro::Task<void> requestExactAlarms();

    static std::optional<QString> lastError();
    static std::optional<QDateTime> lastScheduledAt();

    // Forgets the set-up so a test can run it again with another time zone.
    static void resetForTesting();
};

} // namespace vk
