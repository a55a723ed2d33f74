#pragma once

#include "app/models/currency_model.h"
#include "app/models/party_model.h"
#include "app/services/party_notification_service.h"
#include "app/widgets/overlay_dialog.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QSpinBox>
#include <QTime>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace vk {

class CurrencyProvider;
class DialogActionRow;
class ElidedLabel;

// What the scheduler asks of the reminder service. platform() forwards to
// PartyNotificationService; tests answer every branch with their own functions.
struct ReminderServiceCalls {
    std::function<QCoro::Task<bool>(qint64 partyId)> hasPendingReminder;
    std::function<QCoro::Task<ReminderResult>(PartyModel party, QString amountText, QString statusText,
                                              QDateTime at)>
        schedule;
    std::function<QCoro::Task<bool>(qint64 partyId)> cancel;
    std::function<QCoro::Task<bool>()> canUseExactAlarms;
    std::function<QCoro::Task<void>()> requestExactAlarms;
    std::function<std::optional<QString>()> lastError;
    std::function<std::optional<QDateTime>()> lastScheduledAt;

    static ReminderServiceCalls platform();
};

// The amount a reminder is about, decided in whole cents.
struct ReminderAmount {
    CurrencyModel currency;
    // Symbol, one blank, the absolute balance with two decimals ("৳ 1250.00").
    QString amountText;
    // "receivable" at zero or more, else "payable" (text keys).
    const char *statusKey = "receivable";
    qint64 balanceCents = 0;
};

// The amount of a reminder as it goes out: the symbol, one blank and the absolute
// balance with two decimals ("৳ 1250.00").
QString reminderAmountText(const CurrencyModel &currency, qint64 balanceCents);

// The party's currency from the list, else the primary one, else a stand-in with
// an empty symbol.
ReminderAmount reminderAmountFor(const PartyModel &party, const CurrencyProvider &currencies);

// Local wall time of the app's clock, with the clock's offset from UTC.
QDateTime reminderLocalNow();

// Picks a moment for one party's reminder and hands it to the reminder service.
class PartyReminderScheduler {
public:
    PartyReminderScheduler() = delete;

    // Returns once the dialog has closed and its closing toast or prompt is done.
    // context must stay shown meanwhile: the closing toasts and the prompt go there.
    static QCoro::Task<void> show(QWidget *context, PartyModel party, CurrencyProvider &currencies,
                                  ReminderServiceCalls service = ReminderServiceCalls::platform());

    // Where the dialog starts: 300 s after now, seconds dropped.
    static QDateTime startMoment(const QDateTime &now);
    // "yyyy-MM-dd  HH:mm".
    static QString momentText(QDate date, QTime time);
    // reminder_set, then " (d/M HH:mm)" when the service knows the time.
    static QString scheduledMessage(const QString &base, const std::optional<QDateTime> &at);
};

// The scheduler's dialog; answers the int of ReminderResult::scheduled or ::unsupported.
class ReminderSchedulerDialog : public OverlayDialog {
    Q_OBJECT

public:
    ReminderSchedulerDialog(QWidget *context, PartyModel party, ReminderAmount amount, QDateTime start,
                            bool pending, ReminderServiceCalls service);

    QDate chosenDate() const { return m_date; }
    QTime chosenTime() const { return m_time; }
    void setChosen(QDate date, QTime time);
    bool isBusy() const { return m_busy; }

    // Opens with the focus on the schedule button, so Enter schedules.
    void openFocused();

private:
    QCoro::Task<void> pickDate();
    QCoro::Task<void> pickTime();
    QCoro::Task<void> schedule();
    QCoro::Task<void> stop();
    QCoro::Task<void> showFailure();
    void setBusy(bool busy);

    QPointer<QWidget> m_context;
    PartyModel m_party;
    ReminderAmount m_amount;
    ReminderServiceCalls m_service;
    QDate m_date;
    QTime m_time;
    bool m_busy = false;

    QToolButton *m_close = nullptr;
    ElidedLabel *m_summary = nullptr;
    QPushButton *m_pickDate = nullptr;
    QPushButton *m_pickTime = nullptr;
    QLabel *m_moment = nullptr;
    DialogActionRow *m_actions = nullptr;
    QPushButton *m_stop = nullptr;
};

// A number field that always shows two digits ("05").
class TwoDigitSpinBox : public QSpinBox {
    Q_OBJECT

public:
    TwoDigitSpinBox(int maximum, int value, QWidget *parent = nullptr);

protected:
    QString textFromValue(int value) const override;
};

// Hour and minute, 24-hour clock; answers the picked QTime.
class TimePickDialog : public OverlayDialog {
    Q_OBJECT

public:
    TimePickDialog(QWidget *context, QTime initial);
    QSpinBox *hourBox() const { return m_hour; }
    QSpinBox *minuteBox() const { return m_minute; }
    QTime time() const;

private:
    QSpinBox *m_hour = nullptr;
    QSpinBox *m_minute = nullptr;
};

} // namespace vk
