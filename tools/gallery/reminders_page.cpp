// The reminder scheduler (with a pending reminder, so the stop button shows), its time
// picker and failure alert, and the payment reminder dialog with its card, over a
// plain page in the language being drawn; the card's sentence follows the same language.
#include "app/providers/currency_provider.h"
#include "app/screens/parties/party_reminder_scheduler.h"
#include "app/screens/parties/payment_reminder_dialog.h"
#include "app/utils/async.h"
#include "app/utils/message_lang.h"
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/shell_gallery.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace vk::gallery {

namespace {

// Draws the reminder dialogs over an empty page, one dialog setup per state. The build step stores
// the sample's language code, name and phone in file-level variables, and the state functions read
// them later, so the page has to be built before a state runs. The scheduler works on canned
// service calls, made from small coroutines that finish without suspending, so no reminder is
// really set. The card states share one path and differ only in the balance they pass.
QCoro::Task<bool> answer(bool value) { co_return value; }
QCoro::Task<ReminderResult> failedAnswer() { co_return ReminderResult::failed; }
QCoro::Task<void> nothing() { co_return; }

// A service with a reminder pending that fails every request, so every part shows.
ReminderServiceCalls pendingService()
{
    // The answers ignore their arguments: any party id has a pending reminder, and the error text
    // is the same whichever request failed.
    return {
        .hasPendingReminder = [](qint64) { return answer(true); },
        .schedule = [](PartyModel, QString, QString, QDateTime) { return failedAnswer(); },
        .cancel = [](qint64) { return answer(false); },
        .canUseExactAlarms = [] { return answer(true); },
        .requestExactAlarms = [] { return nothing(); },
        .lastError = [] { return std::optional<QString>(QStringLiteral("AlarmManager: exact alarm denied")); },
        .lastScheduledAt = [] { return std::optional<QDateTime>(); },
    };
}

// The sign of the balance picks the total to fill: 15250.5 goes to totalDebit, -4200 is stored as
// 4200 in totalCredit, and 0 counts as a debit of 0.
PartyModel sampleParty(const QString &name, const QString &phone, double balance)
{
    PartyModel p;
    p.id = 3;
    p.name = name;
    p.phone = phone;
    // One of the two currency ids the build step loads, so openCard can work out the party's
    // currency from the provider.
    p.currencyId = 16;
    (balance >= 0 ? p.totalDebit : p.totalCredit) = std::abs(balance);
    return p;
}

// A state function receives nothing but the window, so the sample's values wait here. Each build
// overwrites them, and the last page built decides what the dialogs show.
QString current;
QString currentName;
QString currentPhone;

// Finds the page by the object name given in the build step. The result is null when the window
// holds no such page, which is why callers test it first.
QWidget *pageOf(QWidget *window)
{
    return window->findChild<QWidget *>(QStringLiteral("reminderGalleryPage"));
}

void openCard(QWidget *window, double balance)
{
    QWidget *page = pageOf(window);
    if (!page)
        return;
    // The language must be in place before the dialog is made, because the card takes its sentence
    // from it.
    settle(MessageLang::setLang(current));
    CurrencyProvider &currencies = galleryScope().currencies();
    const PartyModel party = sampleParty(currentName, currentPhone, balance);
    UserModel user;
    user.id = 1;
    user.name = currentName;
    ReminderHelper::showReminderDialog(page, reminderAmountFor(party, currencies).currency, party, user);
}

const Registration remindersPage{{
    .name = QStringLiteral("reminders"),
    .build = [](const PageContext &context) -> QWidget * {
        current = context.sample.code;
        currentName = context.sample.partyName;
        currentPhone = context.sample.phone;
        // Loaded before the page exists, so that the states can look the currencies up without
        // waiting.
        settle(galleryScope().currencies().loadCurrencies({16, 207}));
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("reminderGalleryPage"));
        // A bare QWidget paints no background as a child; this fills it with the palette's window
        // colour.
        page->setAutoFillBackground(true);
        return page;
    },
    .states = {
        {QStringLiteral("scheduler"), [](QWidget *window) {
             // The task is detached, not awaited: the state function has to return while the
             // dialog is still open.
             if (QWidget *page = pageOf(window))
                 detach(PartyReminderScheduler::show(page, sampleParty(currentName, currentPhone, 15250.5),
                                                     galleryScope().currencies(), pendingService()),
                        QStringLiteral("Gallery"));
         }},
        {QStringLiteral("scheduler-time"), [](QWidget *window) {
             if (QWidget *page = pageOf(window))
                 (new TimePickDialog(page, QTime(9, 5)))->open();
         }},
        {QStringLiteral("scheduler-failed"), [](QWidget *window) {
             QWidget *page = pageOf(window);
             if (!page)
                 return;
             detach(PartyReminderScheduler::show(page, sampleParty(currentName, currentPhone, -4200),
                                                 galleryScope().currencies(), pendingService()),
                    QStringLiteral("Gallery"));
             // Lets events queued by the scheduler run before its confirm button is looked up. The
             // click then meets the canned schedule call, which answers with failure.
             QCoreApplication::processEvents();
             if (auto *confirm = window->findChild<QPushButton *>(QStringLiteral("reminderSchedulerConfirm")))
                 confirm->click();
         }},
        {QStringLiteral("card"), [](QWidget *window) { openCard(window, 15250.5); }},
        {QStringLiteral("card-payable"), [](QWidget *window) { openCard(window, -4200); }},
        {QStringLiteral("card-settled"), [](QWidget *window) { openCard(window, 0); }},
    },
}};

} // namespace

} // namespace vk::gallery
