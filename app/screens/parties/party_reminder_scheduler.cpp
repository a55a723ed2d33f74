/*
 * Lets the user set, move or stop a reminder about one party's balance.
 * PartyReminderScheduler::show() works out the amount, asks the service whether a reminder is
 * pending, opens the dialog and turns its answer into a toast or the exact-alarm prompt. The
 * dialog keeps the chosen date and time, opens the two pickers, and talks to the service through
 * ReminderServiceCalls. These steps are coroutines, and widgets may be closed or deleted while one
 * waits, so QPointers are checked after a wait before widgets are touched again. A busy flag keeps
 * scheduling and stopping from overlapping.
 */
#include "app/screens/parties/party_reminder_scheduler.h"

#include "app/models/placeholder_currency.h"
#include "app/providers/currency_provider.h"
#include "app/screens/parties/parties_screen.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/transactions/date_pick_dialog.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/display_amount.h"
#include "app/utils/number_format.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/elided_label.h"
#include "platform/services.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace vk {

namespace {

constexpr char16_t kCalendarIcon = 0xe935;
constexpr char16_t kClockIcon = 0xe192;
// Used by startMoment(); it must stay above 60, since dropping the seconds takes back almost a
// minute.
constexpr qint64 kStartAheadSeconds = 300;
constexpr qint64 kLastDayAheadSeconds = 157'680'000; // 1825 days

// The pointer is null once the widget is deleted. A hidden widget counts as gone too, because a
// toast or dialog on it wouldn't be seen.
bool shown(const QPointer<QWidget> &w)
{
    return w && w->isVisible();
}

// The width is a minimum: 5 gives "05", 12 stays "12".
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// A glyph of the icon font as a button icon (a font fallback would draw letters
// of the icon font in the caption).
QIcon glyphIcon(char16_t glyph, const QColor &color, int size)
{
    // Draws at three times the size for sharp edges on dense screens: size 18 gives 54 pixels a
    // side. With the ratio set before the painter starts, the drawing below still counts in 18
    // units.
    QPixmap pixmap(size * 3, size * 3);
    pixmap.setDevicePixelRatio(3);
    // A new pixmap has undefined content, so it must be cleared before the glyph is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(AppFonts::iconFont(size));
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString(QChar(glyph)));
    return QIcon(pixmap);
}

QPushButton *pickButton(const QString &objectName, char16_t icon, const QString &caption, QWidget *parent)
{
    auto *button = outlinedButton(objectName, parent);
    // The accessible name takes the plain caption, while the visible text goes through
    // buttonText() first.
    button->setAccessibleName(caption);
    button->setText(AppButton::buttonText(caption));
    button->setIcon(glyphIcon(icon, AppColors::color(AppColors::accent), 18));
    button->setIconSize(QSize(18, 18));
    // The two share the row equally whatever their captions.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return button;
}

// The service is taken by value, so the coroutine frame holds its own copy while the prompt is
// open.
QCoro::Task<void> showAlarmPrompt(QWidget *context, ReminderServiceCalls service)
{
    auto *prompt = new OverlayDialog(context);
    prompt->setObjectName(QStringLiteral("reminderAlarmPrompt"));
    prompt->addTitle(appTrStatic(context, "timely_title"));
    prompt->addMessage(appTrStatic(context, "timely_body"));
    QPointer<OverlayDialog> guard(prompt);
    // The confirm callback needs the row, yet is built before the row exists. Both share this
    // holder, which is filled right after construction; its inner QPointer turns null if the row
    // is deleted.
    auto rowRef = std::make_shared<QPointer<DialogActionRow>>();
    auto *row = new DialogActionRow(
        {.cancelLabel = appTrStatic(context, "skip"),
         .confirmLabel = appTrStatic(context, "allow_alarms"),
         .onCancel = [guard] { if (guard) guard->dismiss(); },
         .onConfirm = [guard, service, rowRef] {
             // A second press while the request is running is ignored.
             if (!guard || (*rowRef && (*rowRef)->isBusy()))
                 return;
             if (*rowRef)
                 (*rowRef)->setBusy(true);
             // Guard and service are passed as arguments, not captured: arguments are copied into
             // the coroutine frame, while captures would die with the temporary lambda at the
             // first suspension.
             detach([](QPointer<OverlayDialog> g, ReminderServiceCalls s) -> QCoro::Task<void> {
                 co_await s.requestExactAlarms();
                 // The prompt may have been skipped or deleted while the request ran.
                 if (g)
                     g->accept(true);
             }(guard, service), QStringLiteral("Reminder"));
         }},
        prompt->panel());
    *rowRef = row;
    row->setObjectName(QStringLiteral("reminderAlarmActions"));
    row->cancelButton()->setObjectName(QStringLiteral("reminderAlarmSkip"));
    row->confirmButton()->setObjectName(QStringLiteral("reminderAlarmAllow"));
    prompt->contentLayout()->addWidget(row);
    // Holds the caller until the prompt is answered, so show() doesn't finish before it.
    co_await prompt->answer();
}

} // namespace

// None of these lambdas captures anything, so copies of the struct are interchangeable and can be
// kept by value in dialogs and coroutine frames.
ReminderServiceCalls ReminderServiceCalls::platform()
{
    return {
        .hasPendingReminder = [](qint64 id) { return PartyNotificationService::hasPendingReminder(id); },
        .schedule = [](PartyModel party, QString amount, QString status, QDateTime at) {
            return PartyNotificationService::schedulePartyReminder(std::move(party), std::move(amount),
                                                                   std::move(status), std::move(at));
        },
        .cancel = [](qint64 id) { return PartyNotificationService::cancelPartyReminder(id); },
        .canUseExactAlarms = [] { return PartyNotificationService::canUseExactAlarms(); },
        .requestExactAlarms = [] { return PartyNotificationService::requestExactAlarms(); },
        .lastError = [] { return PartyNotificationService::lastError(); },
        .lastScheduledAt = [] { return PartyNotificationService::lastScheduledAt(); },
    };
}

// The sign is dropped here and told by the status word instead: -125000 cents gives "1250.00"
// after the symbol.
QString reminderAmountText(const CurrencyModel &currency, qint64 balanceCents)
{
    return currency.currencySymbol + QLatin1Char(' ') + formatFixed2(double(std::llabs(balanceCents)) / 100);
}

ReminderAmount reminderAmountFor(const PartyModel &party, const CurrencyProvider &currencies)
{
    ReminderAmount out;
    std::optional<CurrencyModel> currency;
    for (const CurrencyModel &c : currencies.currencies())
        if (c.id == party.currencyId) {
            currency = c;
            break;
        }
    // Reached when the list lacks the party's currency. The fallback changes the symbol alone; the
    // balance is not converted.
    if (!currency)
        currency = currencies.primaryCurrency();
    out.currency = currency.value_or(placeholderCurrency(1, QString(), QString(), QString()));
    out.balanceCents = partyBalanceCents(party);
    out.amountText = reminderAmountText(out.currency, out.balanceCents);
    // A settled balance of zero counts as receivable.
    out.statusKey = out.balanceCents >= 0 ? "receivable" : "payable";
    return out;
}

// The offset is asked for this very instant. With an offset of 21600 s, 12:00 UTC reads as 18:00
// here, and the result still names the same instant.
QDateTime reminderLocalNow()
{
    Clock &c = clock();
    const qint64 micros = c.nowMicros();
    return QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::OffsetFromUTC, c.utcOffsetSeconds(micros));
}

// 10:57:40 becomes 11:02:40 and then 11:02. The date is taken after adding, so 23:58:10 starts at
// 00:03 on the next day. The result lies more than four minutes ahead of now.
QDateTime PartyReminderScheduler::startMoment(const QDateTime &now)
{
    const QDateTime ahead = now.addSecs(kStartAheadSeconds);
    const QTime t = ahead.time();
    return QDateTime(ahead.date(), QTime(t.hour(), t.minute()), ahead.timeSpec(), ahead.offsetFromUtc());
}

// Built piece by piece so that the digits and their order don't follow the locale: 7 March 2025,
// 09:05 gives "2025-03-07  09:05".
QString PartyReminderScheduler::momentText(QDate date, QTime time)
{
    return QString::number(date.year()) + u'-' + twoDigits(date.month()) + u'-' + twoDigits(date.day())
           + QStringLiteral("  ") + twoDigits(time.hour()) + u':' + twoDigits(time.minute());
}

// Day and month are not padded, hour and minute are: 7 March, 09:05 adds " (7/3 09:05)". A missing
// or invalid time leaves the base text alone.
QString PartyReminderScheduler::scheduledMessage(const QString &base, const std::optional<QDateTime> &at)
{
    if (!at || !at->isValid())
        return base;
    return base + QStringLiteral(" (") + QString::number(at->date().day()) + u'/'
           + QString::number(at->date().month()) + u' ' + twoDigits(at->time().hour()) + u':'
           + twoDigits(at->time().minute()) + u')';
}

QCoro::Task<void> PartyReminderScheduler::show(QWidget *context, PartyModel party, CurrencyProvider &currencies,
                                               ReminderServiceCalls service)
{
    QPointer<QWidget> ctx(context);
    // currencies is a reference, so it is read here, before the first wait, and not after it. The
    // other arguments are copies held by the coroutine.
    ReminderAmount amount = reminderAmountFor(party, currencies);
    const QDateTime start = startMoment(reminderLocalNow());
    // The answer decides whether the dialog offers to stop a reminder. A party without an id is
    // asked about as 0, the same value stop() cancels.
    const bool pending = co_await service.hasPendingReminder(party.id.value_or(0));
    if (!shown(ctx))
        co_return;

    auto *dialog = new ReminderSchedulerDialog(ctx, party, std::move(amount), start, pending, service);
    dialog->openFocused();
    // No answer means the dialog was dismissed, by cancel, close or stop(). Nothing is reported
    // here then, as stop() shows its own toast.
    const std::optional<QVariant> answer = co_await dialog->answer();
    if (!shown(ctx) || !answer)
        co_return;
    // Reverses the int conversion that schedule() does when it accepts.
    const auto result = ReminderResult(answer->toInt());
    if (result == ReminderResult::scheduled) {
        AppToast::success(scheduledMessage(appTrStatic(ctx, "reminder_set"), service.lastScheduledAt()), ctx);
        // Exact alarms come up only after a successful schedule, so skipping the prompt leaves the
        // reminder set.
        const bool exact = co_await service.canUseExactAlarms();
        if (!exact && shown(ctx))
            co_await showAlarmPrompt(ctx, service);
    } else if (result == ReminderResult::unsupported) {
        AppToast::info(appTrStatic(ctx, "reminders_unsupported"), ctx);
    }
}

// ---- dialog ------------------------------------------------------------------------

ReminderSchedulerDialog::ReminderSchedulerDialog(QWidget *context, PartyModel party, ReminderAmount amount,
                                                 QDateTime start, bool pending, ReminderServiceCalls service)
    : OverlayDialog(context)
    , m_context(context)
    , m_party(std::move(party))
    , m_amount(std::move(amount))
    , m_service(std::move(service))
    , m_date(start.date())
    , m_time(start.time())
{
    setObjectName(QStringLiteral("reminderSchedulerDialog"));
    setPanelMaximumWidth(420);
    contentLayout()->setContentsMargins(20, 20, 20, 20);
    QWidget *p = panel();

    auto *header = new QHBoxLayout;
    auto *title = plainLabel(QStringLiteral("reminderSchedulerTitle"), p, 18, true);
    title->setText(appTrStatic(this, "schedule_reminder"));
    header->addWidget(title, 1);
    m_close = closeButton(QStringLiteral("reminderSchedulerClose"), appTrStatic(this, "close"), p);
    connect(m_close, &QToolButton::clicked, this, [this] { dismiss(); });
    header->addWidget(m_close);
    contentLayout()->addLayout(header);

    const QString status = appTrStatic(this, m_amount.statusKey);
    // The amount is shown without its sign, since the status before it tells the direction: -4550
    // cents reads as payable with 45.50. This text is for the screen; the service gets
    // m_amount.amountText.
    m_summary = new ElidedLabel(m_party.name + QStringLiteral(" • ") + status + QStringLiteral(": ")
                                    + displayAmount(m_amount.currency.currencySymbol,
                                                    formatFixed2(double(std::llabs(m_amount.balanceCents)) / 100)),
                                p);
    m_summary->setObjectName(QStringLiteral("reminderSchedulerSummary"));
    m_summary->setAccessibleName(m_summary->text());
    m_summary->setMaxLines(2);
    contentLayout()->addWidget(m_summary);

    auto *pickers = new QHBoxLayout;
    m_pickDate = pickButton(QStringLiteral("reminderPickDate"), kCalendarIcon, appTrStatic(this, "pick_date"), p);
    m_pickTime = pickButton(QStringLiteral("reminderPickTime"), kClockIcon, appTrStatic(this, "pick_time"), p);
    // A slot can't wait for a coroutine, so the task is detached and pickDate() itself checks that
    // the dialog still exists.
    connect(m_pickDate, &QPushButton::clicked, this, [this] { detach(pickDate(), QStringLiteral("Reminder")); });
    connect(m_pickTime, &QPushButton::clicked, this, [this] { detach(pickTime(), QStringLiteral("Reminder")); });
    pickers->addWidget(m_pickDate, 1);
    pickers->addWidget(m_pickTime, 1);
    contentLayout()->addLayout(pickers);

    m_moment = plainLabel(QStringLiteral("reminderSchedulerMoment"), p, 16, true);
    m_moment->setAlignment(Qt::AlignCenter);
    // Digits and dashes in their own order in an Arabic dialog too.
    m_moment->setLayoutDirection(Qt::LeftToRight);
    contentLayout()->addWidget(m_moment);

    // The row's callbacks are plain functions without a receiver object that would disconnect
    // them, so they check this guard before touching the dialog.
    QPointer<ReminderSchedulerDialog> guard(this);
    m_actions = new DialogActionRow({.confirmLabel = appTrStatic(this, "schedule_reminder"),
                                     .onCancel = [guard] { if (guard) guard->dismiss(); },
                                     .onConfirm = [guard] {
                                         if (guard)
                                             detach(guard->schedule(), QStringLiteral("Reminder"));
                                     },
                                     .confirmColor = AppColors::color(AppColors::accent)},
                                    p);
    m_actions->setObjectName(QStringLiteral("reminderSchedulerActions"));
    // "Schedule Reminder" is long in every language: a smaller caption keeps the row
    // inside a phone-wide dialog. The row measures its width again with it.
    m_actions->setStyleSheet(QStringLiteral("QPushButton { font-size: 14px; padding: 0px 8px; }"));
    // Applies the style sheet now; otherwise setting the label again would measure the width with
    // the old font.
    m_actions->ensurePolished();
    m_actions->setConfirmLabel(appTrStatic(this, "schedule_reminder"));
    m_actions->cancelButton()->setObjectName(QStringLiteral("reminderSchedulerCancel"));
    m_actions->confirmButton()->setObjectName(QStringLiteral("reminderSchedulerConfirm"));
    contentLayout()->addWidget(m_actions);

    // m_stop stays null when no reminder is pending, so code that uses it must check first.
    if (pending) {
        m_stop = linkButton(QStringLiteral("reminderSchedulerStop"), p);
        m_stop->setText(AppButton::buttonText(appTrStatic(this, "stop_reminder")));
        m_stop->setAccessibleName(appTrStatic(this, "stop_reminder"));
        m_stop->setStyleSheet(QStringLiteral("QPushButton { color: #EF4444; }"));
        connect(m_stop, &QPushButton::clicked, this, [this] { detach(stop(), QStringLiteral("Reminder")); });
        contentLayout()->addWidget(m_stop, 0, Qt::AlignHCenter);
    }

    // Each call places its second widget right after its first, so the chain must be built from
    // front to back.
    setTabOrder(m_close, m_pickDate);
    setTabOrder(m_pickDate, m_pickTime);
    setTabOrder(m_pickTime, m_actions->cancelButton());
    setTabOrder(m_actions->cancelButton(), m_actions->confirmButton());
    if (m_stop)
        setTabOrder(m_actions->confirmButton(), m_stop);
    // Fills the moment label and drops the seconds of the start time. It needs m_moment, so it
    // comes after the widgets are built.
    setChosen(m_date, m_time);
}

void ReminderSchedulerDialog::openFocused()
{
    open();
    m_actions->confirmButton()->setFocus(Qt::PopupFocusReason);
}

// The single place that changes the choice after construction, which keeps date, time and label in
// step.
void ReminderSchedulerDialog::setChosen(QDate date, QTime time)
{
    m_date = date;
    // Whole minutes only, so the moment handed to the service is the one on the label.
    m_time = QTime(time.hour(), time.minute());
    const QString text = PartyReminderScheduler::momentText(m_date, m_time);
    // Marked, or an Arabic dialog would put the time before the date.
    m_moment->setText(keepLeftToRight(text));
    // The accessible name takes the text without the direction marks.
    m_moment->setAccessibleName(text);
}

// Locks the ways to close, schedule or stop while the service works. The pick buttons stay usable;
// a pick made meanwhile doesn't alter the moment already handed over.
void ReminderSchedulerDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_close->setEnabled(!busy);
    m_actions->setBusy(busy);
    if (m_stop)
        m_stop->setEnabled(!busy);
}

QCoro::Task<void> ReminderSchedulerDialog::pickDate()
{
    QPointer<ReminderSchedulerDialog> self(this);
    const QDateTime now = reminderLocalNow();
    auto *picker = new DatePickDialog(this, m_date);
    // From today up to the day 1825 days ahead. The range is set before the selection, so the
    // calendar keeps the selected date inside it.
    picker->calendar()->setDateRange(now.date(), now.addSecs(kLastDayAheadSeconds).date());
    picker->calendar()->setSelectedDate(m_date);
    const std::optional<QVariant> answer = co_await picker->answer();
    // self comes first because the dialog may be gone after the wait. A cancelled or invalid pick
    // leaves the choice as it was.
    if (!self || !answer || !answer->toDate().isValid())
        co_return;
    setChosen(answer->toDate(), m_time);
}

// Any time of day is accepted, even one already past today; schedule() does that check, because
// the date may still change.
QCoro::Task<void> ReminderSchedulerDialog::pickTime()
{
    QPointer<ReminderSchedulerDialog> self(this);
    auto *picker = new TimePickDialog(this, m_time);
    const std::optional<QVariant> answer = co_await picker->answer();
    if (!self || !answer || !answer->toTime().isValid())
        co_return;
    setChosen(m_date, answer->toTime());
}

QCoro::Task<void> ReminderSchedulerDialog::schedule()
{
    // Enter or a second click can arrive while a call is running; it must not schedule twice.
    if (m_busy)
        co_return;
    QPointer<ReminderSchedulerDialog> self(this);
    const QDateTime now = reminderLocalNow();
    // Both moments carry the same offset, so the comparison below comes down to wall time.
    const QDateTime moment(m_date, m_time, Qt::OffsetFromUTC, now.offsetFromUtc());
    // The chosen moment has no seconds, so at 10:05:30 a choice of 10:05 is already past and is
    // refused.
    if (moment < now) {
        AppToast::warning(appTrStatic(this, "future_time_required"), this);
        co_return;
    }
    // Set before the wait begins, so no second call can slip in between.
    setBusy(true);
    const ReminderResult result = co_await m_service.schedule(m_party, m_amount.amountText,
                                                              appTrStatic(this, m_amount.statusKey), moment);
    // Members may be touched only after this check: the dialog can be deleted or closed while the
    // service works.
    if (!self || !isOpen())
        co_return;
    // Closes while still busy, which leaves no chance for another press. The success toast is
    // shown by show(), on the context behind the dialog.
    if (result == ReminderResult::scheduled) {
        accept(int(result));
        co_return;
    }
    // Unlocked before any message, so the user can change the choice and try again.
    setBusy(false);
    switch (result) {
    case ReminderResult::permissionDenied:
        AppToast::warning(appTrStatic(this, "notifications_disabled"), this);
        break;
    // The service may still find the moment past after the check above let it through, for
    // instance when the minute ran out meanwhile.
    case ReminderResult::pastDate:
        AppToast::warning(appTrStatic(this, "future_time_required"), this);
        break;
    // Closes the dialog as success does, and show() tells the user.
    case ReminderResult::unsupported:
        accept(int(result));
        break;
    case ReminderResult::failed:
        co_await showFailure();
        break;
    // Handled before the switch; listed because the switch names its cases without a default.
    case ReminderResult::scheduled:
        break;
    }
}

// Opens on top of the scheduler dialog, which stays open with its choice for another attempt.
QCoro::Task<void> ReminderSchedulerDialog::showFailure()
{
    const std::optional<QString> error = m_service.lastError();
    const QString title = appTrStatic(this, "reminder_failed");
    auto *alert = new OverlayDialog(this);
    alert->setObjectName(QStringLiteral("reminderFailedAlert"));
    alert->addTitle(title);
    auto *text = plainLabel(QStringLiteral("reminderFailedText"), alert->panel(), 12);
    // With no error text from the service, the title is repeated so the alert is never blank.
    text->setText(error && !error->isEmpty() ? *error : title);
    text->setWordWrap(true);
    // Lets the user select and copy the error text.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setAccessibleName(text->text());
    alert->contentLayout()->addWidget(text);
    auto *ok = new AppButton(QStringLiteral("OK"), alert->panel());
    ok->setObjectName(QStringLiteral("reminderFailedOk"));
    ok->setAccessibleName(QStringLiteral("OK"));
    QPointer<OverlayDialog> guard(alert);
    connect(ok, &QPushButton::clicked, alert, [guard] { if (guard) guard->accept(true); });
    alert->contentLayout()->addWidget(ok, 0, Qt::AlignRight);
    alert->open();
    ok->setFocus(Qt::PopupFocusReason);
    // schedule() waits for this, so it ends once the alert is closed.
    co_await alert->answer();
}

QCoro::Task<void> ReminderSchedulerDialog::stop()
{
    if (m_busy)
        co_return;
    QPointer<ReminderSchedulerDialog> self(this);
    // Copied into the coroutine frame because the dialog, and m_context with it, may not outlive
    // dismiss().
    QPointer<QWidget> context = m_context;
    setBusy(true);
    const bool ok = co_await m_service.cancel(m_party.id.value_or(0));
    if (!self || !isOpen())
        co_return;
    // Texts and error are fetched while the dialog still exists, since the lines after dismiss()
    // use local values only.
    const QString failed = appTrStatic(this, "reminder_failed");
    const QString removed = appTrStatic(this, "reminder_removed");
    const std::optional<QString> error = ok ? std::nullopt : m_service.lastError();
    // Closes on failure as well as success. Dismissing gives show() no answer, so the toast below
    // is the only message.
    dismiss();
    if (!shown(context))
        co_return;
    if (ok)
        AppToast::success(removed, context);
    else
        AppToast::error(error && !error->isEmpty() ? *error : failed, context);
}

// ---- time picker -------------------------------------------------------------------

TimePickDialog::TimePickDialog(QWidget *context, QTime initial)
    : OverlayDialog(context)
{
    setObjectName(QStringLiteral("timePickDialog"));
    setPanelMaximumWidth(320);
    addTitle(appTrStatic(this, "pick_time"));
    // An invalid time has an hour of -1, which the fields can't hold, so it starts at 00:00.
    const QTime start = initial.isValid() ? initial : QTime(0, 0);
    // Hours before minutes in every language.
    auto *box = new QWidget(panel());
    box->setLayoutDirection(Qt::LeftToRight);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    m_hour = new TwoDigitSpinBox(23, start.hour(), box);
    m_hour->setObjectName(QStringLiteral("timePickHour"));
    m_hour->setAccessibleName(appTrStatic(this, "pick_time") + QStringLiteral(" (h)"));
    m_minute = new TwoDigitSpinBox(59, start.minute(), box);
    m_minute->setObjectName(QStringLiteral("timePickMinute"));
    m_minute->setAccessibleName(appTrStatic(this, "pick_time") + QStringLiteral(" (min)"));
    auto *colon = plainLabel(QStringLiteral("timePickColon"), box, 24, true);
    colon->setText(QStringLiteral(":"));
    row->addStretch(1);
    row->addWidget(m_hour);
    row->addWidget(colon);
    row->addWidget(m_minute);
    row->addStretch(1);
    contentLayout()->addWidget(box);
    QPointer<TimePickDialog> guard(this);
    // The time is read at the moment of confirming, so later edits in the fields count. It travels
    // as a QVariant that pickTime() turns back into a QTime.
    auto *actions = new DialogActionRow({.confirmLabel = appTrStatic(this, "ok"),
                                         .onCancel = [guard] { if (guard) guard->dismiss(); },
                                         .onConfirm = [guard] {
                                             if (guard)
                                                 guard->accept(guard->time());
                                         }},
                                        panel());
    actions->setObjectName(QStringLiteral("timePickActions"));
    actions->confirmButton()->setObjectName(QStringLiteral("timePickOk"));
    actions->cancelButton()->setObjectName(QStringLiteral("timePickCancel"));
    contentLayout()->addWidget(actions);
    setTabOrder(m_hour, m_minute);
    setTabOrder(m_minute, actions->cancelButton());
    setTabOrder(actions->cancelButton(), actions->confirmButton());
}

// The field ranges, 0 to 23 and 0 to 59, make this a valid time whatever is entered.
QTime TimePickDialog::time() const
{
    return {m_hour->value(), m_minute->value()};
}

TwoDigitSpinBox::TwoDigitSpinBox(int maximum, int value, QWidget *parent)
    : QSpinBox(parent)
{
    setRange(0, maximum);
    // Stepping up from the maximum returns to 0 and down from 0 to the maximum. The fields aren't
    // linked: minutes going from 59 to 0 leave the hour alone.
    setWrapping(true);
    setValue(value);
    setAlignment(Qt::AlignCenter);
    setLayoutDirection(Qt::LeftToRight);
    // The theme's sheet sets the field font; a sheet of its own wins over it.
    setStyleSheet(QStringLiteral("QSpinBox { font-size: 24px; }"));
    setMinimumWidth(96);
}

// QSpinBox calls this whenever it shows a value, so a typed 5 turns into "05" while the value
// stays 5. The digits don't follow the locale.
QString TwoDigitSpinBox::textFromValue(int value) const
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace vk
