/*
 * Tests the dialog that sets, replaces or stops a payment reminder, using callbacks that stand in
 * for the platform's reminder service. A test sets the fake's answers, starts the scheduler as a
 * coroutine with open(), works the dialog, and waits for the returned run, which ends when the
 * scheduler is finished. A gate can hold the service's answer back so the busy state can be looked
 * at. The clock is faked and starts shortly before midnight, so that the suggested time falls on
 * the next day.
 */
#include "app/models/user_model.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/screens/parties/party_reminder_scheduler.h"
#include "app/widgets/dialog_action_row.h"
#include "platform/platform.h"
#include "tests/shell/screen_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <QCoroSignal>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

constexpr int kOffset = 6 * 3600; // the fake clock's zone, UTC+6

// Turns a wall-clock time in the fake zone into the microseconds that the clock takes. 23:57:30 on
// 10 March at UTC+6 is 17:57:30 UTC.
qint64 localMicros(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::OffsetFromUTC, kOffset).toMSecsSinceEpoch() * 1000;
}

// Holds a request until released, so a test can look at the dialog while it runs.
class Gate : public QObject {
    Q_OBJECT
public:
    bool closed = false;
    // The flag is cleared before the signal, so calls made from then on pass straight through
    // while those already waiting resume. A test must set closed before the press, as the
    // callbacks look at it only once.
    void release()
    {
        closed = false;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

// Scripted answers together with a record of what was asked. The callbacks read these fields when
// they run, so a test may change them between openings, and one fake serves a whole table of
// cases.
struct FakeReminders {
    bool pending = false;
    ReminderResult answer = ReminderResult::unsupported;
    std::optional<QString> error;
    std::optional<QDateTime> scheduledAt;
    bool exactAlarms = true;
    bool cancelAnswer = true;
    Gate gate;

    QList<QDateTime> requested;
    QList<qint64> cancelled;
    int alarmRequests = 0;

    // The callbacks capture this fake by pointer, so it must outlive every scheduler started with
    // them.
    ReminderServiceCalls calls()
    {
        return {
            .hasPendingReminder = [this](qint64) -> QCoro::Task<bool> { co_return pending; },
            .schedule = [this](PartyModel, QString, QString, QDateTime at) -> QCoro::Task<ReminderResult> {
                // Recorded before the gate, so a request that is still held already counts. The
                // answer is read only after the gate opens.
                requested.append(at);
                if (gate.closed)
                    co_await qCoro(&gate, &Gate::opened);
                co_return answer;
            },
            .cancel = [this](qint64 id) -> QCoro::Task<bool> {
                // The same order as in schedule: the id is noted first, then the gate may hold the
                // answer.
                cancelled.append(id);
                if (gate.closed)
                    co_await qCoro(&gate, &Gate::opened);
                co_return cancelAnswer;
            },
            .canUseExactAlarms = [this]() -> QCoro::Task<bool> { co_return exactAlarms; },
            .requestExactAlarms = [this]() -> QCoro::Task<void> {
                ++alarmRequests;
                co_return;
            },
            .lastError = [this] { return error; },
            .lastScheduledAt = [this] { return scheduledAt; },
        };
    }
};

class ReminderSchedulerTest : public ScreenFixture {
public:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        page = new QWidget;
        page->setObjectName(QStringLiteral("openerPage"));
        nav().push(page);
        // Id 7 is what the stop test expects to see cancelled. A debit without credit makes the
        // party one that owes 1250.
        party.id = 7;
        party.name = QStringLiteral("North Store");
        party.currencyId = 16;
        party.totalDebit = 1250;
    }

    void loadCurrencies() { runTask(scope->currencies().loadCurrencies()); }

    // Starts the scheduler and waits for its dialog.
    Started<bool> open(std::optional<ReminderServiceCalls> calls = std::nullopt)
    {
        // The lambda captures nothing and takes everything as parameters, because a coroutine
        // keeps its parameters but not the captures of a temporary lambda. The page and the
        // currency provider are only pointed to and must live until the run ends. Returning true
        // gives the run a value to wait for.
        Started<bool> run([](QWidget *context, PartyModel p, CurrencyProvider &c,
                             ReminderServiceCalls s) -> QCoro::Task<bool> {
            co_await PartyReminderScheduler::show(context, std::move(p), c, std::move(s));
            co_return true;
        }(page, party, scope->currencies(), calls ? *calls : fake.calls()));
        // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(waitForDialog("reminderSchedulerDialog"));
        return run;
    }
    // Null when the dialog is not open, and tests rely on that to tell whether it stayed.
    ReminderSchedulerDialog *scheduler() const
    {
        return static_cast<ReminderSchedulerDialog *>(dialog("reminderSchedulerDialog"));
    }
    // Read from the accessible name, in a fixed form with two spaces between date and time.
    QString moment() const { return find<QLabel>("reminderSchedulerMoment")->accessibleName(); }

    // Five minutes after 23:57:30 is 00:02:30 on 11 March; the seconds are dropped, so the dialog
    // starts at 00:02 on the following day.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(
        localMicros(QDate(2026, 3, 10), QTime(23, 57, 30)), kOffset);
    ScopedProvide<Clock> clockGuard{clock};
    FakeReminders fake;
    PartyModel party;
    QWidget *page = nullptr;
};

TEST_F(ReminderSchedulerTest, StartsFiveMinutesAheadAndPicksWithinFiveYears)
{
    loadCurrencies();
    auto run = open();
    EXPECT_EQ(moment(), QStringLiteral("2026-03-11  00:02"));
    EXPECT_EQ(find<QWidget>("reminderSchedulerSummary")->property("accessibleName").toString(),
              QStringLiteral("North Store • Receivable: ৳\u00a01250.00"));
    // No reminder is pending, so there is nothing to stop and no button for it.
    EXPECT_EQ(find<QPushButton>("reminderSchedulerStop"), nullptr);

    click("reminderPickDate");
    ASSERT_TRUE(waitForDialog("datePickDialog"));
    auto *calendar = find<QCalendarWidget>("datePickCalendar");
    EXPECT_EQ(calendar->minimumDate(), QDate(2026, 3, 10));
    // The limit is 1825 days, five times 365. Because 29 February 2028 lies between, that ends on
    // 9 March and not on 10 March.
    EXPECT_EQ(calendar->maximumDate(), QDate(2031, 3, 9));
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 3, 11));
    calendar->setSelectedDate(QDate(2026, 4, 1));
    click("confirmButton", dialog("datePickDialog"));
    // Only the date may move; the time keeps its 00:02 until the time picker is used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return moment() == QStringLiteral("2026-04-01  00:02"); }));

    click("reminderPickTime");
    ASSERT_TRUE(waitForDialog("timePickDialog"));
    auto *picker = static_cast<TimePickDialog *>(dialog("timePickDialog"));
    EXPECT_EQ(picker->time(), QTime(0, 2));
    EXPECT_EQ(picker->hourBox()->text(), QStringLiteral("00"));
    picker->hourBox()->setValue(9);
    picker->minuteBox()->setValue(5);
    // Enter is pressed inside the minute box to show that it confirms the picker from there.
    picker->minuteBox()->setFocus();
    QTest::keyClick(picker->minuteBox(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return moment() == QStringLiteral("2026-04-01  09:05"); }));

    // Closing a picker changes nothing.
    click("reminderPickTime");
    ASSERT_TRUE(waitForDialog("timePickDialog"));
    // The hour is changed first, so that Escape has something to throw away.
    static_cast<TimePickDialog *>(dialog("timePickDialog"))->hourBox()->setValue(13);
    QTest::keyClick(dialog("timePickDialog"), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog("timePickDialog") == nullptr; }));
    EXPECT_EQ(moment(), QStringLiteral("2026-04-01  09:05"));

    // Enter on the dialog confirms it. The request must carry the chosen moment in the clock's
    // zone.
    QTest::keyClick(scheduler(), Qt::Key_Return);
    ASSERT_TRUE(run.wait());
    ASSERT_EQ(fake.requested.size(), 1);
    EXPECT_EQ(fake.requested[0], QDateTime(QDate(2026, 4, 1), QTime(9, 5), Qt::OffsetFromUTC, kOffset));
}

// The balance is judged after rounding to cents. 0.10 + 0.20 differs from 0.30 by far less than a
// cent, so that row gives 0.00 and counts as receivable, as any settled balance does.
TEST_F(ReminderSchedulerTest, AmountAndStatusAreDecidedInCents)
{
    const struct {
        bool loaded;
        qint64 currencyId;
        double credit, debit;
        const char *amount;
        const char *status;
    } cases[] = {
        {true, 16, 0, 1250, "৳ 1250.00", "receivable"},
        {true, 16, 0.30, 0.10 + 0.20, "৳ 0.00", "receivable"}, // settled, never payable
        {true, 16, 250, 0, "৳ 250.00", "payable"},
        {true, 999999, 0, 5, "৳ 5.00", "receivable"},           // unknown currency: the primary one
        {false, 999999, 0, 5, " 5.00", "receivable"},           // nothing loaded: an empty symbol
    };
    for (const auto &c : cases) {
        // A new provider for each row, so the last one really has no currencies loaded.
        CurrencyProvider currencies(device->db.get());
        if (c.loaded)
            runTask(currencies.loadCurrencies());
        PartyModel p;
        p.currencyId = c.currencyId;
        p.totalCredit = c.credit;
        p.totalDebit = c.debit;
        const ReminderAmount a = reminderAmountFor(p, currencies);
        EXPECT_EQ(a.amountText, QString::fromUtf8(c.amount)) << c.amount;
        // Compares the characters; plain equality would only compare the two pointers.
        EXPECT_STREQ(a.statusKey, c.status) << c.amount;
    }
}

TEST_F(ReminderSchedulerTest, AMomentBeforeNowRequestsNothing)
{
    loadCurrencies();
    const struct {
        QTime now;  // on 2026-03-11
        QTime chosen;
        bool requested;
    } cases[] = {
        {QTime(0, 8, 0), QTime(0, 2), false},   // the start moment has passed meanwhile
        {QTime(9, 5, 20), QTime(9, 5), false},  // the current minute has begun
        {QTime(9, 5, 20), QTime(9, 6), true},
        {QTime(9, 5, 0), QTime(9, 5), true},    // exactly now is not before now
    };
    // Each round goes back to the evening before, opens the dialog, and then moves the clock on as
    // if the user had left it standing. The choice is a whole minute: at 09:05:20 the moment 09:05
    // is 20 seconds old and refused, at 09:05:00 it is still allowed.
    for (const auto &c : cases) {
        fake.requested.clear();
        clock->set(localMicros(QDate(2026, 3, 10), QTime(23, 57, 30)));
        auto run = open();
        clock->set(localMicros(QDate(2026, 3, 11), c.now));
        scheduler()->setChosen(QDate(2026, 3, 11), c.chosen);
        click("reminderSchedulerConfirm");
        if (c.requested) {
            EXPECT_TRUE(run.wait()) << c.chosen.toString().toStdString();
            EXPECT_EQ(fake.requested.size(), 1);
        } else {
            EXPECT_EQ(toast(), QStringLiteral("Please choose a future date and time"));
            EXPECT_TRUE(fake.requested.isEmpty());
            EXPECT_NE(scheduler(), nullptr);
            // After a refusal the dialog stays open, so it has to be closed by hand for the run to
            // end.
            scheduler()->dismiss();
            EXPECT_TRUE(run.wait());
        }
        view->toastHost()->hideCurrent();
    }
}

// An unsupported platform and a success close the dialog with a toast; the other answers leave it
// open for another try. A failure shows an alert instead of a toast, with the service's own
// reason, or a general sentence when that reason is empty.
TEST_F(ReminderSchedulerTest, EveryServiceAnswerEndsAsItShould)
{
    loadCurrencies();
    const struct {
        ReminderResult answer;
        std::optional<QString> error;
        bool closes;
        const char *toast;
        const char *alert; // the alert's text, none when no alert
    } cases[] = {
        {ReminderResult::unsupported, {}, true, "Reminders need Android or iOS.", nullptr},
        {ReminderResult::scheduled, {}, true, "Reminder scheduled. (12/3 09:05)", nullptr},
        {ReminderResult::permissionDenied, {}, false,
         "Notifications are disabled. Please enable them in app settings.", nullptr},
        {ReminderResult::pastDate, {}, false, "Please choose a future date and time", nullptr},
        {ReminderResult::failed, QStringLiteral("alarm service gone"), false, "", "alarm service gone"},
        {ReminderResult::failed, QString(), false, "", "Could not schedule reminder. Please try again."},
    };
    // Makes the success toast end in "(12/3 09:05)", day before month and without leading zeros.
    fake.scheduledAt = QDateTime(QDate(2026, 3, 12), QTime(9, 5));
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.answer));
        view->toastHost()->hideCurrent();
        fake.answer = c.answer;
        fake.error = c.error;
        // Closed before the press, so that the request hangs and the busy state lasts until
        // release().
        fake.gate.closed = true;
        auto run = open();
        click("reminderSchedulerConfirm");
        // Remembered so that the check after the answer can tell the same dialog from a newly
        // opened one.
        ReminderSchedulerDialog *d = scheduler();
        ASSERT_NE(d, nullptr);
        // Busy from the press until the answer: no second request, no closing by the cross.
        EXPECT_TRUE(d->isBusy());
        EXPECT_FALSE(find<QToolButton>("reminderSchedulerClose")->isEnabled());
        EXPECT_FALSE(find<QPushButton>("reminderSchedulerConfirm")->isEnabled());
        // Pressed while the first request is held; the count of one at the end of the round shows
        // it was ignored.
        QTest::keyClick(d, Qt::Key_Return);
        fake.gate.release();
        if (c.closes) {
            ASSERT_TRUE(run.wait());
            EXPECT_EQ(toast(), QString::fromUtf8(c.toast));
        } else {
            if (c.alert) {
                ASSERT_TRUE(waitForDialog("reminderFailedAlert"));
                EXPECT_EQ(find<QLabel>("reminderFailedText")->text(), QString::fromUtf8(c.alert));
                QTest::keyClick(dialog("reminderFailedAlert"), Qt::Key_Return);
                ASSERT_TRUE(QTest::qWaitFor([&] { return dialog("reminderFailedAlert") == nullptr; }));
            } else {
                EXPECT_TRUE(QTest::qWaitFor([&] { return toast() == QString::fromUtf8(c.toast); }));
            }
            ASSERT_EQ(scheduler(), d);
            EXPECT_FALSE(d->isBusy());
            EXPECT_TRUE(find<QPushButton>("reminderSchedulerConfirm")->isEnabled());
            d->dismiss();
            ASSERT_TRUE(run.wait());
        }
        EXPECT_EQ(fake.requested.size(), 1);
        fake.requested.clear();
    }
}

// Where exact alarms are not allowed, a prompt follows the success toast, and the run goes on
// until it is answered. Allowing sends one request to the service. The toast has no moment here
// because the fake's scheduledAt is unset.
TEST_F(ReminderSchedulerTest, AlarmPromptAfterScheduling)
{
    loadCurrencies();
    fake.answer = ReminderResult::scheduled;
    fake.exactAlarms = false;
    auto run = open();
    click("reminderSchedulerConfirm");
    ASSERT_TRUE(waitForDialog("reminderAlarmPrompt"));
    EXPECT_EQ(toast(), QStringLiteral("Reminder scheduled."));
    EXPECT_FALSE(run.done());
    click("reminderAlarmAllow");
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(fake.alarmRequests, 1);
    EXPECT_EQ(dialog("reminderAlarmPrompt"), nullptr);
}

// A pending reminder brings up the stop button. The dialog closes whether or not the removal
// worked, and the toast alone tells them apart: the service's error if there is one, else the
// general sentence.
TEST_F(ReminderSchedulerTest, StopRemovesAPendingReminder)
{
    loadCurrencies();
    const struct {
        bool ok;
        std::optional<QString> error;
        const char *toast;
    } cases[] = {
        {true, {}, "Reminder removed."},
        {false, QStringLiteral("no such alarm"), "no such alarm"},
        {false, {}, "Could not schedule reminder. Please try again."},
    };
    fake.pending = true;
    for (const auto &c : cases) {
        view->toastHost()->hideCurrent();
        fake.cancelAnswer = c.ok;
        fake.error = c.error;
        fake.gate.closed = true;
        auto run = open();
        click("reminderSchedulerStop");
        EXPECT_FALSE(find<QPushButton>("reminderSchedulerStop")->isEnabled());
        fake.gate.release();
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(toast(), QString::fromUtf8(c.toast));
        EXPECT_EQ(fake.cancelled.last(), 7);
    }
    // The list is not cleared between rounds, so it holds one entry for each case.
    EXPECT_EQ(fake.cancelled.size(), 3);
    EXPECT_TRUE(fake.requested.isEmpty());
}

TEST_F(ReminderSchedulerTest, ClosingShowsNothing)
{
    loadCurrencies();
    // Four ways out: the cross, the cancel button, Escape, and a click in the dialog widget's top
    // left corner. Each must end the run with no toast and no request.
    const std::function<void(ReminderSchedulerDialog *)> closers[] = {
        [this](ReminderSchedulerDialog *) { click("reminderSchedulerClose"); },
        [this](ReminderSchedulerDialog *) { click("reminderSchedulerCancel"); },
        [](ReminderSchedulerDialog *d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](ReminderSchedulerDialog *d) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(2, 2)); },
    };
    for (const auto &close : closers) {
        auto run = open();
        close(scheduler());
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(toast(), QString());
    }
    EXPECT_TRUE(fake.requested.isEmpty());
}

// Uses the real service calls in place of the fake. On a platform without reminders nothing can be
// pending, so there is no stop button, and confirming closes the dialog with the explanation.
TEST_F(ReminderSchedulerTest, ThisPlatformAnswersUnsupported)
{
    loadCurrencies();
    auto run = open(ReminderServiceCalls::platform());
    EXPECT_EQ(find<QPushButton>("reminderSchedulerStop"), nullptr);
    click("reminderSchedulerConfirm");
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(toast(), QStringLiteral("Reminders need Android or iOS."));
}

} // namespace
} // namespace vk::test

#include "reminder_scheduler_test.moc"
