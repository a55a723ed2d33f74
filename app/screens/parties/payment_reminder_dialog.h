#pragma once

#include "app/models/currency_model.h"
#include "app/models/party_model.h"
#include "app/models/user_model.h"
#include "app/widgets/overlay_dialog.h"

#include <QCoroTask>
#include <QPointer>

#include <array>
#include <chrono>

class QLabel;
class QToolButton;

namespace vk {

class TransactionReminderWidget;

struct ReminderDialogTimings {
    // The card gets this long to finish painting (its logos load) before the capture.
    std::chrono::milliseconds captureDelay{300};
};

// The payment reminder dialog: the card and four round buttons (share, chat,
// set time, message language). A click outside closes it.
class PaymentReminderDialog : public OverlayDialog {
    Q_OBJECT

public:
    PaymentReminderDialog(QWidget *context, CurrencyModel currency, PartyModel party, UserModel user,
                          ReminderDialogTimings timings = {});

    TransactionReminderWidget *card() const { return m_card; }
    bool isBusy() const { return m_busy; }
    // The caption of the message language button ("EN", "বাং", "हिं", "عر").
    static QString languageCaption(const QString &code);
    // en → bn → hi → ar → en; any other code goes to en.
    static QString nextLanguage(const QString &code);
    // "reminder_" + party id + ".png".
    static QString pictureName(const PartyModel &party);

    // Captures the card, writes the picture and hands it on: the share service, or
    // the chat with the party (the chat picker, then the share service, when the
    // direct chat does not open). The dialog closes once something was handed over.
    QCoro::Task<void> captureAndShare(bool viaChat);

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *actionButton(const QString &objectName, QRgb colour, char16_t icon, const QString &family,
                          const QString &caption, QToolButton **button, QLabel **captionLabel);
    QCoro::Task<void> switchLanguage();
    void openScheduler();
    void setBusy(bool busy);
    void closeIfShown();
    void reportFailure(const QString &failure);
    QCoro::Task<bool> shareWithSheet(const QByteArray &png, const QString &message);

    QPointer<QWidget> m_opener;
    CurrencyModel m_currency;
    PartyModel m_party;
    UserModel m_user;
    ReminderDialogTimings m_timings;
    bool m_busy = false;
    TransactionReminderWidget *m_card = nullptr;
    QToolButton *m_share = nullptr;
    QToolButton *m_chat = nullptr;
    QToolButton *m_setTime = nullptr;
    QToolButton *m_language = nullptr;
    QLabel *m_languageCaption = nullptr;
    std::array<QLabel *, 3> m_captions{};
};

// Opens the payment reminder for a party over a screen.
class ReminderHelper {
public:
    ReminderHelper() = delete;

    // Returns as soon as the dialog is shown; the dialog lives on by itself.
    static PaymentReminderDialog *showReminderDialog(QWidget *context, CurrencyModel currency, PartyModel party,
                                                     UserModel user, ReminderDialogTimings timings = {});

    // Handing a file straight to the chat program; no chat program here takes one.
    static QCoro::Task<bool> shareImageTextToWhatsApp(QString path);
};

} // namespace vk
