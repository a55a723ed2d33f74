#pragma once

#include "app/models/currency_model.h"
#include "app/models/party_model.h"
#include "app/models/user_model.h"

#include <QDateTime>
#include <QImage>
#include <QWidget>

namespace vk {

class AppLogo;
class BusinessLogo;
class BusinessName;

// The payment reminder card, painted by hand: a rounded white card with a soft
// shadow, a gradient header, the party, the balance, two information lines, the
// balance sentence in the message language and the business footer. The card is
// 350 wide; the widget adds a margin round it for the shadow.
class TransactionReminderWidget : public QWidget {
    Q_OBJECT

public:
    TransactionReminderWidget(PartyModel party, UserModel user, CurrencyModel currency, QWidget *parent = nullptr);

    static constexpr int kCardWidth = 350;
    // Card and shadow fit the narrowest dialog panel (a 420-wide window).
    static constexpr int kShadowMargin = 11;

    // Reads the clock and the message language again (the dialog's rebuild).
    void rebuild();

    // The card alone (no shadow margin), in this widget's coordinates.
    QRect cardRect() const;
    // The card drawn at a pixel ratio: ratio × its size in pixels, transparent corners.
    QImage capture(qreal ratio = 3);

    // Texts as drawn, for tests and read-outs.
    QString title() const;
    QString initial() const;
    QString statusText() const;
    QString amountText() const;
    QString sentence() const;
    QString dateLine() const;
    QColor mainColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Geometry;
    Geometry geometry() const;
    void placeChildren();
    QString interfaceCode() const;

    PartyModel m_party;
    UserModel m_user;
    CurrencyModel m_currency;
    QDateTime m_builtAt;
    bool m_capturing = false;
    BusinessLogo *m_logo = nullptr;
    AppLogo *m_appLogo = nullptr;
    BusinessName *m_businessName = nullptr;
};

} // namespace vk
