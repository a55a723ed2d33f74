/*
 * Shows a party's payment reminder as a card with four round buttons and hands a picture of it to
 * other programs. Share and chat both run captureAndShare, which waits for the card to paint,
 * encodes it as PNG, writes it to a file and then tries the hand-over routes in turn. The busy
 * flag keeps a second hand-over from starting while one is under way. The dialog can go during a
 * wait, so the sharing coroutines hold a guarded pointer and test it before they touch a member
 * again.
 */
#include "app/screens/parties/payment_reminder_dialog.h"

#include "app/providers/app_scope.h"
#include "app/screens/parties/parties_screen.h"
#include "app/screens/parties/party_reminder_scheduler.h"
#include "app/screens/parties/payment_reminder_card.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/share_handover.h"
#include "app/screens/support/support_screen.h"
#include "app/services/deployment_settings.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/message_lang.h"
#include "app/widgets/app_toast.h"

#include <QBuffer>
#include <QEvent>
#include <QCoroTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

// The code points fit one font each: kChatMark is drawn with brandFamily(), the other three with
// AppFonts::iconFamily().
constexpr char16_t kShareIcon = 0xe80d;
constexpr char16_t kChatMark = 0xf232;
constexpr char16_t kAlarmIcon = 0xe855;
constexpr char16_t kTranslateIcon = 0xe8e2;
// Side of a button in pixels; half of it, 27, is the corner radius that makes the square a circle.
constexpr int kRound = 54;

} // namespace

PaymentReminderDialog::PaymentReminderDialog(QWidget *context, CurrencyModel currency, PartyModel party,
                                             UserModel user, ReminderDialogTimings timings)
    : OverlayDialog(context)
    , m_opener(context)
    , m_currency(std::move(currency))
    , m_party(std::move(party))
    , m_user(std::move(user))
    , m_timings(timings)
{
    setObjectName(QStringLiteral("paymentReminderDialog"));
    // The card is the dialog: no panel of its own behind it.
    panel()->setStyleSheet(QStringLiteral("QFrame#vkDialogPanel { background: transparent; }"));
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    contentLayout()->setSpacing(6);
    // The card is given the members, because the initialiser list has already moved the parameters
    // out.
    m_card = new TransactionReminderWidget(m_party, m_user, m_currency, panel());
    setPanelMaximumWidth(m_card->width());
    contentLayout()->addWidget(m_card, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout;
    row->setSpacing(18);
    row->addStretch(1);
    row->addWidget(actionButton(QStringLiteral("reminderShare"), 0xFF2563EB, kShareIcon, AppFonts::iconFamily(),
                                appTr(this, "share"), &m_share, &m_captions[0]));
    row->addWidget(actionButton(QStringLiteral("reminderChat"), 0xFF16A34A, kChatMark, brandFamily(),
                                appTr(this, "support_chat"), &m_chat, &m_captions[1]));
    row->addWidget(actionButton(QStringLiteral("reminderSetTime"), AppColors::accent, kAlarmIcon,
                                AppFonts::iconFamily(), appTr(this, "set_time"), &m_setTime, &m_captions[2]));
    row->addWidget(actionButton(QStringLiteral("reminderLanguage"), 0xFFF97316, kTranslateIcon,
                                AppFonts::iconFamily(), languageCaption(MessageLang::_cached), &m_language,
                                &m_languageCaption));
    row->addStretch(1);
    contentLayout()->addLayout(row);

    connect(m_share, &QToolButton::clicked, this, [this] { detach(captureAndShare(false), QStringLiteral("Reminder")); });
    connect(m_chat, &QToolButton::clicked, this, [this] { detach(captureAndShare(true), QStringLiteral("Reminder")); });
    connect(m_setTime, &QToolButton::clicked, this, [this] { openScheduler(); });
    connect(m_language, &QToolButton::clicked, this, [this] { detach(switchLanguage(), QStringLiteral("Reminder")); });
    setTabOrder(m_share, m_chat);
    setTabOrder(m_chat, m_setTime);
    setTabOrder(m_setTime, m_language);
}

// Builds one button with its caption below and writes both into the caller's member pointers, so
// that they can be connected and relabelled later. The returned box owns both widgets.
QWidget *PaymentReminderDialog::actionButton(const QString &objectName, QRgb colour, char16_t icon,
                                             const QString &family, const QString &caption, QToolButton **button,
                                             QLabel **captionLabel)
{
    auto *box = new QWidget(panel());
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto *b = new QToolButton(box);
    b->setObjectName(objectName);
    b->setAccessibleName(caption);
    b->setFixedSize(kRound, kRound);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    QFont font(family);
    font.setPixelSize(26);
    b->setFont(font);
    b->setText(QString(QChar(icon)));
    const QString c = QColor::fromRgba(colour).name();
    b->setStyleSheet(QStringLiteral("QToolButton { color: white; background: %1; border: none; border-radius: %2px; }"
                                    "QToolButton:focus { border: 3px solid white; }"
                                    "QToolButton:disabled { background: #94A3B8; }")
                         .arg(c)
                         .arg(kRound / 2));
    v->addWidget(b, 0, Qt::AlignHCenter);
    auto *label = plainLabel(objectName + QStringLiteral("Caption"), box, 12, true);
    label->setText(caption);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("color: white;"));
    v->addWidget(label, 0, Qt::AlignHCenter);
    *button = b;
    *captionLabel = label;
    return box;
}

// Retranslates the captions when the app language changes. m_share stays null until the
// constructor builds the button row, so it tells whether there is anything to relabel.
void PaymentReminderDialog::changeEvent(QEvent *event)
{
    OverlayDialog::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || !m_share)
        return;
    // Both arrays and m_captions share one index: 0 is share, 1 is chat, 2 is set time. The
    // language button is left out because its caption follows the message language, not the app
    // language.
    const char *keys[] = {"share", "support_chat", "set_time"};
    QToolButton *buttons[] = {m_share, m_chat, m_setTime};
    for (int i = 0; i < 3; ++i) {
        m_captions[i]->setText(appTrStatic(this, keys[i]));
        buttons[i]->setAccessibleName(m_captions[i]->text());
    }
}

// EN serves both "en" and an unknown code. A language added to nextLanguage needs a branch here
// too, or its button would read EN.
QString PaymentReminderDialog::languageCaption(const QString &code)
{
    if (code == u"bn")
        return QStringLiteral("বাং");
    if (code == u"hi")
        return QStringLiteral("हिं");
    if (code == u"ar")
        return QStringLiteral("عر");
    return QStringLiteral("EN");
}

QString PaymentReminderDialog::nextLanguage(const QString &code)
{
    if (code == u"en")
        return QStringLiteral("bn");
    if (code == u"bn")
        return QStringLiteral("hi");
    if (code == u"hi")
        return QStringLiteral("ar");
    return QStringLiteral("en");
}

// The name is fixed per party: id 12 gives reminder_12.png each time. Parties without an id share
// reminder_0.png.
QString PaymentReminderDialog::pictureName(const PartyModel &party)
{
    return QStringLiteral("reminder_") + QString::number(party.id.value_or(0)) + QStringLiteral(".png");
}

QCoro::Task<void> PaymentReminderDialog::switchLanguage()
{
    // The code changes at once; storing it may take a moment.
    QCoro::Task<> store = MessageLang::setLang(nextLanguage(MessageLang::_cached));
    m_card->rebuild();
    m_languageCaption->setText(languageCaption(MessageLang::_cached));
    m_language->setAccessibleName(m_languageCaption->text());
    // No member is touched after this wait, so the dialog may close while the code is being
    // stored.
    co_await std::move(store);
}

// Copies the opener and the party to locals before dismiss(), so nothing below reads a member of a
// closed dialog. If the opening screen has gone, the reminder closes and no scheduler appears.
void PaymentReminderDialog::openScheduler()
{
    QPointer<QWidget> opener = m_opener;
    PartyModel party = m_party;
    dismiss();
    if (!opener)
        return;
    // Over the screen that opened the reminder, so the scheduler's toasts show there.
    detach(PartyReminderScheduler::show(opener, std::move(party), AppScope::of(opener).currencies()),
           QStringLiteral("Reminder"));
}

// Disables just the two buttons that start a hand-over; set time and language stay usable.
// captureAndShare tests m_busy itself, so a direct call is held back as well as a click.
void PaymentReminderDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_share->setEnabled(!busy);
    m_chat->setEnabled(!busy);
}

void PaymentReminderDialog::closeIfShown()
{
    if (isOpen())
        accept(true);
}

// Logs the failure in every case and frees the buttons for another try. The toast is skipped when
// the dialog has been closed meanwhile.
void PaymentReminderDialog::reportFailure(const QString &failure)
{
    diag(QStringLiteral("Error capturing reminder: ") + failure);
    setBusy(false);
    if (isOpen())
        AppToast::error(appTrStatic(this, "generate_image_fail") + failure, this);
}

// The coroutine keeps both arguments as references, so the caller must hold them until it
// finishes; captureAndShare does so by awaiting it with locals of its own frame. Outcomes other
// than Failed and Unavailable close the dialog.
QCoro::Task<bool> PaymentReminderDialog::shareWithSheet(const QByteArray &png, const QString &message)
{
    QPointer<PaymentReminderDialog> self(this);
    // A named local: g++ 12 destroys a braced temporary inside co_await twice.
    SharedDocument document{.bytes = png, .fileName = pictureName(m_party), .mimeType = QStringLiteral("image/png")};
    const ShareOutcome outcome = co_await shareDocument(std::move(document), message);
    if (!self)
        co_return false;
    if (outcome.status == ShareStatus::Failed || outcome.status == ShareStatus::Unavailable) {
        reportFailure(outcome.message);
        co_return false;
    }
    closeIfShown();
    co_return true;
}

// The chat route tries the straight file hand-over, the chat with the party's number, the chat
// picker and last the share sheet, each only when the one before did not open. Paths that close
// the dialog leave the busy flag set; the early stops and reportFailure clear it.
QCoro::Task<void> PaymentReminderDialog::captureAndShare(bool viaChat)
{
    if (m_busy)
        co_return; // one hand-over at a time: a double press shares once
    QPointer<PaymentReminderDialog> self(this);
    setBusy(true);
    // Waiting returns to the event loop, which lets the card paint but also lets the user close
    // the dialog. Hence the two checks that follow: one for a deleted dialog, one for a closed
    // one.
    co_await QCoro::sleepFor(m_timings.captureDelay);
    if (!self)
        co_return;
    if (!m_card || !isOpen()) {
        setBusy(false);
        co_return;
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        m_card->capture(3).save(&buffer, "PNG");
    }
    if (png.isEmpty()) {
        setBusy(false);
        co_return;
    }
    // A failed write stops both routes, though the path is passed only to the straight hand-over;
    // the others get the bytes.
    const ShareFileResult file = writeShareFile(png, pictureName(m_party));
    if (!file.ok()) {
        reportFailure(file.error);
        co_return;
    }
    // The balance is in whole cents, and the message also takes it as a fraction: 12345 cents
    // become 123.45.
    const qint64 cents = partyBalanceCents(m_party);
    const QString message =
        MessageLang::paymentMessage(reminderAmountText(m_currency, cents), m_party.name, double(cents) / 100);

    if (!viaChat) {
        co_await shareWithSheet(png, message);
        co_return;
    }
    const QString digits = chatNumber(m_party.phone, m_currency.phoneCode);
    const bool direct = co_await ReminderHelper::shareImageTextToWhatsApp(file.path);
    if (!self)
        co_return;
    if (direct) {
        closeIfShown();
        co_return;
    }
    // Without digits neither the direct chat nor the picker is tried, and control falls through to
    // the share sheet.
    if (!digits.isEmpty()) {
        const SharedDocument document{.bytes = png, .fileName = pictureName(m_party),
                                      .mimeType = QStringLiteral("image/png")};
        const ChatHandover toNumber = co_await handOverToChat(document, message, digits, this);
        if (!self)
            co_return;
        if (toNumber.chatOpened) {
            closeIfShown();
            co_return;
        }
        diag(QStringLiteral("[Reminder] Direct chat failed for ") + digits
             + QStringLiteral(" — opening chat picker."));
        const ChatHandover picked = co_await handOverToChatPicker(document, message, this);
        if (!self)
            co_return;
        if (picked.chatOpened) {
            closeIfShown();
            co_return;
        }
    }
    co_await shareWithSheet(png, message);
}

// The share button is found by the object name given in the constructor, so the two strings must
// stay equal.
PaymentReminderDialog *ReminderHelper::showReminderDialog(QWidget *context, CurrencyModel currency,
                                                          PartyModel party, UserModel user,
                                                          ReminderDialogTimings timings)
{
    auto *dialog = new PaymentReminderDialog(context, std::move(currency), std::move(party), std::move(user), timings);
    dialog->open();
    dialog->findChild<QToolButton *>(QStringLiteral("reminderShare"))->setFocus(Qt::PopupFocusReason);
    return dialog;
}

QCoro::Task<bool> ReminderHelper::shareImageTextToWhatsApp(QString)
{
    co_return false;
}

} // namespace vk
