/*
 * Paints a payment reminder card of fixed width and can render it to an image. rebuild() settles
 * the time shown, the widget's size, the child positions and the accessible name; paintEvent then
 * draws from the same text methods. The card's height depends on how the balance sentence wraps,
 * which geometry() measures, so a change of message language needs rebuild() before the next
 * paint. Painting works in card-local coordinates built from the constants, shifted by the shadow
 * margin. The two logos and the business name are child widgets, positioned by placeChildren, and
 * paint themselves over the card.
 */
#include "app/screens/parties/payment_reminder_card.h"

#include "app/providers/app_lang.h"
#include "app/screens/parties/parties_screen.h"
#include "app/screens/parties/party_reminder_scheduler.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/display_amount.h"
#include "app/utils/message_lang.h"
#include "app/utils/number_format.h"
#include "app/widgets/app_logo.h"
#include "app/widgets/business_logo.h"
#include "app/widgets/business_name.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>
#include <cstdlib>

namespace vk {

namespace {

// The vertical positions form a chain, each built on the one before, so changing a height moves
// everything below it: the party box starts at 108, the balance at 172, the information lines at
// 306 and the message at 376. kInner is 350 - 40 = 310.
constexpr qreal kPad = 20;
constexpr qreal kInner = TransactionReminderWidget::kCardWidth - 2 * kPad;
constexpr qreal kHeader = 88;
constexpr qreal kPartyTop = kHeader + 20;
constexpr qreal kPartyBox = 44;
constexpr qreal kBalanceTop = kPartyTop + kPartyBox + 20;
constexpr qreal kBalanceHeight = 116;
constexpr qreal kInfoTop = kBalanceTop + kBalanceHeight + 18;
constexpr qreal kInfoLine = 22;
constexpr qreal kInfoGap = 8;
// Counts exactly two information lines and one gap. Another entry in paintEvent's infos needs
// another line and gap here, or it would run into the message box.
constexpr qreal kMessageTop = kInfoTop + 2 * kInfoLine + kInfoGap + 18;
constexpr qreal kMessagePad = 14;
constexpr qreal kFooter = 26;
constexpr int kLogo = 46;
constexpr int kAppLogo = 22;
constexpr char16_t kPhoneIcon = 0xe0cd;
constexpr char16_t kEventIcon = 0xe878;

QColor rgb(QRgb value)
{
    return AppColors::color(value);
}

// One paragraph laid out at a width, in a given direction and alignment.
struct Paragraph {
    // QTextLayout cannot be copied; holding it by pointer lets a Paragraph be returned by value.
    std::unique_ptr<QTextLayout> layout;
    qreal height = 0;
};

Paragraph paragraph(const QString &text, const QFont &font, qreal width, Qt::LayoutDirection direction)
{
    Paragraph p;
    p.layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::WordWrap);
    p.layout->setTextOption(option);
    p.layout->beginLayout();
    qreal y = 0;
    // QTextLine::height() leaves out the font's leading by default, so it is added by hand between
    // the lines.
    const qreal leading = QFontMetricsF(font).leading();
    for (QTextLine line = p.layout->createLine(); line.isValid(); line = p.layout->createLine()) {
        // Setting the width is what breaks the text into this line, so it has to come before the
        // height is read.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
    }
    p.layout->endLayout();
    // Rounded up, so the boxes built on this height never cut the last line.
    p.height = std::ceil(y);
    return p;
}

} // namespace

// The measures that depend on the wrapped sentence, in card-local coordinates; everything above
// the message box is constant.
struct TransactionReminderWidget::Geometry {
    qreal messageHeight = 0;
    qreal cardHeight = 0;
    qreal footerTop = 0;
};

TransactionReminderWidget::TransactionReminderWidget(PartyModel party, UserModel user, CurrencyModel currency,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_party(std::move(party))
    , m_user(std::move(user))
    , m_currency(std::move(currency))
{
    setObjectName(QStringLiteral("reminderCard"));
    setFocusPolicy(Qt::NoFocus);
    m_logo = new BusinessLogo(kLogo, this);
    m_logo->setObjectName(QStringLiteral("reminderCardLogo"));
    m_appLogo = new AppLogo({.size = kAppLogo, .radius = 6, .shadow = false, .background = Qt::white}, this);
    m_appLogo->setObjectName(QStringLiteral("reminderCardAppLogo"));
    m_businessName = new BusinessName(this);
    m_businessName->setObjectName(QStringLiteral("reminderCardBusinessName"));
    // Subscribes the card to interface language changes (its texts are read when painted).
    appTr(this, "payment_reminder");
    // Comes last because it positions the child widgets created above and reads the models.
    rebuild();
}

void TransactionReminderWidget::rebuild()
{
    // The clock is read once and kept, so repaints and captures show the same time until the next
    // rebuild.
    m_builtAt = reminderLocalNow();
    // The sentence may now wrap to a different number of lines, so the fixed size is worked out
    // again.
    setFixedSize(sizeHint());
    placeChildren();
    // The texts are painted rather than held in labels, so assistive tools get them through the
    // accessible name.
    setAccessibleName(title() + QLatin1Char(' ') + m_party.name + QLatin1Char(' ') + statusText()
                      + QLatin1Char(' ') + amountText() + QLatin1Char(' ') + sentence());
    update();
}

// Chooses the fonts of the interface texts. The balance sentence uses MessageLang::_cached
// instead, so the card can show two languages at once.
QString TransactionReminderWidget::interfaceCode() const
{
    return AppLang::of(this).code();
}

QString TransactionReminderWidget::title() const
{
    // A missing name and one made only of spaces both lead to the fixed title.
    const QString name = m_user.name.value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("VARNO KELTO") : name.toUpper();
}

QString TransactionReminderWidget::initial() const
{
    return partyInitial(m_party.name);
}

QString TransactionReminderWidget::statusText() const
{
    const qint64 cents = partyBalanceCents(m_party);
    // Working in whole cents makes the test for settled exact. The list rows know only two states;
    // the card has this third one.
    const char *key = cents > 0 ? "receivable" : cents == 0 ? "settled" : "payable";
    return appTrStatic(this, key).toUpper();
}

QString TransactionReminderWidget::amountText() const
{
    // The sign is dropped because the status word and the colour carry it: -12550 cents is
    // formatted from 125.5.
    return displayAmount(m_currency.currencySymbol,
                         formatFixed2(double(std::llabs(partyBalanceCents(m_party))) / 100));
}

QString TransactionReminderWidget::sentence() const
{
    const qint64 cents = partyBalanceCents(m_party);
    // Unlike amountText, this passes the signed balance on: -12550 cents becomes -125.5.
    return MessageLang::balanceLine(reminderAmountText(m_currency, cents), double(cents) / 100);
}

QString TransactionReminderWidget::dateLine() const
{
    // The C locale keeps English month names and plain digits whatever the interface language.
    // With AP in the format, hh runs on the 12-hour clock, so 14:30 prints as 02:30 PM.
    const QLocale c = QLocale::c();
    return c.toString(m_builtAt, QStringLiteral("dd MMM yyyy")) + QStringLiteral(" • ")
           + c.toString(m_builtAt, QStringLiteral("hh:mm AP"));
}

QColor TransactionReminderWidget::mainColor() const
{
    // A settled balance takes the receivable colour. paintEvent picks the tint with the same test,
    // so the two must change together.
    return rgb(partyBalanceCents(m_party) >= 0 ? AppColors::receivable : AppColors::payable);
}

// Hides QWidget::geometry(): inside this class the name means the card's measures, not the
// widget's rectangle. A sentence 34 high gives a message box of 34 + 28 = 62, a footer at 376 + 62
// + 18 = 456 and a card height of 456 + 26 + 20 = 502.
TransactionReminderWidget::Geometry TransactionReminderWidget::geometry() const
{
    Geometry g;
    const QString lang = MessageLang::_cached;
    // Font, width and direction must match the paragraph laid out in paintEvent, or the text would
    // not fit the box measured here.
    const Paragraph p = paragraph(sentence(), AppFonts::font(lang, 13, QFont::Medium),
                                  kInner - 2 * kMessagePad, NativePdfSupport::getDirection(lang));
    g.messageHeight = p.height + 2 * kMessagePad;
    g.footerTop = kMessageTop + g.messageHeight + 18;
    g.cardHeight = g.footerTop + kFooter + kPad;
    return g;
}

QSize TransactionReminderWidget::sizeHint() const
{
    return {kCardWidth + 2 * kShadowMargin, int(std::ceil(geometry().cardHeight)) + 2 * kShadowMargin};
}

QRect TransactionReminderWidget::cardRect() const
{
    // The height comes from the widget's current size, so it is right only after rebuild has set
    // that size.
    return {kShadowMargin, kShadowMargin, kCardWidth, height() - 2 * kShadowMargin};
}

void TransactionReminderWidget::placeChildren()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect card = cardRect();
    // The logo stands on the trailing side of the header: x = 350 - 20 - 46 = 284 in left-to-right
    // layouts, 20 in right-to-left ones.
    const int logoX = rtl ? int(kPad) : kCardWidth - int(kPad) - kLogo;
    m_logo->move(card.x() + logoX, card.y() + int((kHeader - kLogo) / 2));

    const Geometry g = geometry();
    m_businessName->adjustSize();
    // The name may take at most 310 - 22 - 8 = 280, so that the app logo and the name together
    // stay within the padding.
    const int nameWidth = std::min(m_businessName->sizeHint().width(), int(kInner) - kAppLogo - 8);
    m_businessName->resize(nameWidth, int(kFooter));
    const int total = kAppLogo + 8 + nameWidth;
    // Logo, gap and name are centred as one group. A name 100 wide makes a total of 130, so the
    // group starts 110 from the card's left edge; right-to-left layouts swap the order inside it.
    const int left = card.x() + (kCardWidth - total) / 2;
    const int top = card.y() + int(g.footerTop);
    if (rtl) {
        m_businessName->move(left, top);
        m_appLogo->move(left + nameWidth + 8, top + (int(kFooter) - kAppLogo) / 2);
    } else {
        m_appLogo->move(left, top + (int(kFooter) - kAppLogo) / 2);
        m_businessName->move(left + kAppLogo + 8, top);
    }
}

void TransactionReminderWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A direction change moves the children to the other side, and a language change alters the
    // accessible name. Either one also renews the time shown.
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::LanguageChange)
        rebuild();
}

QImage TransactionReminderWidget::capture(qreal ratio)
{
    const QRect card = cardRect();
    // The image is sized in device pixels: a card of 350 x 502 at ratio 3 gives 1050 x 1506.
    // Setting the ratio on the image lets paintEvent go on using logical units.
    QImage image((QSizeF(card.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it must be cleared before drawing for the corners to
    // be transparent.
    image.fill(Qt::transparent);
    // render() paints the region's top left at the target offset. The shadow would
    // tint the clear corners, so the picture goes without it.
    m_capturing = true;
    // Passing only DrawChildren leaves out the window background, which would otherwise fill the
    // corners. render() paints before it returns, so the flag covers just this call.
    render(&image, QPoint(), QRegion(card), QWidget::DrawChildren);
    m_capturing = false;
    return image;
}

void TransactionReminderWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card = cardRect();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const Qt::LayoutDirection dir = layoutDirection();
    const QString code = interfaceCode();
    const Geometry g = geometry();
    const QColor main = mainColor();
    const QColor tint = rgb(partyBalanceCents(m_party) >= 0 ? AppColors::receivableBackground
                                                              : AppColors::payableBackground);

    // Soft shadow: stacked, fading outlines below the card.
    painter.setPen(Qt::NoPen);
    // Seven translucent layers overlap and so grow darker towards the card. They are shifted 4
    // down, which is why the loop starts at the margin less 4: the outermost reaches 7 + 4 = 11
    // below the card, exactly the margin.
    for (int i = kShadowMargin - 4; i > 0 && !m_capturing; i -= 1) {
        painter.setBrush(QColor(15, 23, 42, 6));
        painter.drawRoundedRect(card.adjusted(-i, -i + 4, i, i + 4), 20 + i, 20 + i);
    }

    // From here on coordinates are local to the card. The shadow above uses widget coordinates, so
    // it has to be drawn first.
    painter.translate(card.topLeft());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, card.width(), card.height()), 20, 20);
    painter.fillPath(shape, Qt::white);
    // Keeps the square header band inside the rounded top corners.
    painter.setClipPath(shape);

    // Mirrors a card-local rectangle in right-to-left layouts.
    auto m = [&](QRectF r) {
        // The party tile at x 20, 44 wide, moves to 350 - 20 - 44 = 286. Boxes that span the full
        // inner width are symmetric and are drawn without this.
        return rtl ? QRectF(kCardWidth - r.x() - r.width(), r.y(), r.width(), r.height()) : r;
    };
    auto line = [&](const QRectF &r, const QString &text, const QFont &font, const QColor &color,
                    Qt::Alignment horizontal, Qt::LayoutDirection textDir) {
        painter.setFont(font);
        painter.setPen(color);
        // Absolute: the rectangles are mirrored by hand already.
        QTextOption option(horizontal | Qt::AlignVCenter | Qt::AlignAbsolute);
        option.setTextDirection(textDir);
        option.setWrapMode(QTextOption::NoWrap);
        // Text that is too long ends in an ellipsis, so each call yields a single line that stays
        // within its rectangle.
        const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width());
        painter.drawText(r, shown, option);
    };
    // A name runs in its own direction (its "…" and a trailing mark at its own end),
    // standing at the interface's leading side.
    const auto own = [](const QString &name) { return name.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight; };
    const Qt::Alignment leading = rtl ? Qt::AlignRight : Qt::AlignLeft;
    const Qt::Alignment trailing = rtl ? Qt::AlignLeft : Qt::AlignRight;

    // Header band.
    QLinearGradient gradient(QPointF(0, 0), QPointF(kCardWidth, kHeader));
    gradient.setColorAt(0, rgb(0xFF6366F1));
    gradient.setColorAt(1, rgb(0xFF4F46E5));
    painter.fillRect(QRectF(0, 0, kCardWidth, kHeader), gradient);
    // Leaves room for the logo: 310 - 46 - 12 = 252, so the text ends at 272, 12 before the logo
    // at 284.
    const qreal textWidth = kInner - kLogo - 12;
    line(m(QRectF(kPad, 22, textWidth, 24)), title(), AppFonts::font(code, 16, QFont::ExtraBold), Qt::white,
         leading, own(title()));
    QColor soft(Qt::white);
    soft.setAlphaF(0.85);
    line(m(QRectF(kPad, 48, textWidth, 18)), appTrStatic(this, "payment_reminder").toUpper(),
         AppFonts::font(code, 11, QFont::DemiBold), soft, leading, dir);

    // Party box.
    const QRectF tile = m(QRectF(kPad, kPartyTop, kPartyBox, kPartyBox));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(tile, 12, 12);
    line(tile, initial(), AppFonts::font(code, 20, QFont::Bold), main, Qt::AlignHCenter, dir);
    const qreal besideX = kPad + kPartyBox + 14;
    const qreal besideW = kInner - kPartyBox - 14;
    line(m(QRectF(besideX, kPartyTop, besideW, 24)), m_party.name, AppFonts::font(code, 15, QFont::Bold),
         rgb(AppColors::darkSlate), leading, own(m_party.name));
    line(m(QRectF(besideX, kPartyTop + 24, besideW, 18)), keepLeftToRight(dateLine()), AppFonts::font(code, 12),
         rgb(AppColors::slate), leading, dir);

    // Balance box: the status pill and the amount.
    const QRectF balance(kPad, kBalanceTop, kInner, kBalanceHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(balance, 16, 16);
    const QFont pillFont = AppFonts::font(code, 11, QFont::Bold);
    // The pill grows with its word up to 310 - 32 = 278. A word 72 wide gives a pill of 100, and
    // the 8 pixel insets below leave 84 for the text, so it is elided only when the limit applies.
    const qreal pillW = std::min(kInner - 32, QFontMetricsF(pillFont).horizontalAdvance(statusText()) + 28);
    const QRectF pill(kPad + (kInner - pillW) / 2, kBalanceTop + 16, pillW, 24);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(pill, 12, 12);
    line(pill.adjusted(8, 0, -8, 0), statusText(), pillFont, main, Qt::AlignHCenter, dir);
    line(QRectF(kPad + 8, kBalanceTop + 48, kInner - 16, 52), amountText(), AppFonts::font(code, 32, QFont::Black),
         main, Qt::AlignHCenter, dir);

    // Information lines.
    const QString phone = m_party.phone.value_or(QString()).trimmed();
    const struct {
        char16_t icon;
        const char *key;
        // A missing or blank phone shows a dash, so the line keeps its place.
        QString value;
    } infos[] = {
        {kPhoneIcon, "mobile", phone.isEmpty() ? QStringLiteral("—") : keepLeftToRight(phone)},
        {kEventIcon, "issue_date", keepLeftToRight(QLocale::c().toString(m_builtAt, QStringLiteral("dd MMM yyyy")))},
    };
    qreal y = kInfoTop;
    const QFont captionFont = AppFonts::font(code, 11, QFont::DemiBold);
    for (const auto &info : infos) {
        line(m(QRectF(kPad, y, 18, kInfoLine)), QString(QChar(info.icon)), AppFonts::iconFont(16),
             rgb(AppColors::hint), Qt::AlignHCenter, dir);
        const QString caption = appTrStatic(this, info.key).toUpper();
        // The caption may use at most half the inner width, and the value gets the rest. With a
        // caption width of 70 the value starts at 20 + 26 + 70 + 10 = 126 and has 330 - 126 = 204.
        const qreal captionW = std::min(kInner / 2, QFontMetricsF(captionFont).horizontalAdvance(caption) + 4);
        line(m(QRectF(kPad + 26, y, captionW, kInfoLine)), caption, captionFont, rgb(AppColors::slate), leading,
             dir);
        const qreal valueX = kPad + 26 + captionW + 10;
        line(m(QRectF(valueX, y, kPad + kInner - valueX, kInfoLine)), info.value,
             AppFonts::font(code, 13, QFont::DemiBold), rgb(AppColors::darkSlate), trailing, dir);
        y += kInfoLine + kInfoGap;
    }

    // The balance sentence, in the message language and its direction.
    const QRectF message(kPad, kMessageTop, kInner, g.messageHeight);
    painter.setPen(QPen(rgb(AppColors::border), 1));
    painter.setBrush(rgb(AppColors::screenBackground));
    painter.drawRoundedRect(message, 12, 12);
    const QString lang = MessageLang::_cached;
    // Laid out again with the same inputs as in geometry(), so its height fits the box just drawn.
    // The paragraph centres its own lines, so only the padding is added when it is drawn.
    const Paragraph p = paragraph(sentence(), AppFonts::font(lang, 13, QFont::Medium), kInner - 2 * kMessagePad,
                                  NativePdfSupport::getDirection(lang));
    painter.setPen(rgb(AppColors::darkSlate));
    p.layout->draw(&painter, QPointF(kPad + kMessagePad, kMessageTop + kMessagePad));
}

} // namespace vk
