/*
 * Turns the figures of currencyStats() into one card per currency and replaces the whole set
 * whenever the currencies, the ledger or the language change. The constructor lays out the fixed
 * frame once: title bar with count badge, scroll area, banner. After that rebuild() fills only the
 * title, the badge and the card column, so m_bar, m_badge and m_cardsLayout must exist before its
 * first call. buildCard() and the helpers above it do no summing; they choose texts, colours and
 * signs for numbers that arrive ready.
 */
#include "app/screens/dashboard/all_currencies_summary_screen.h"

#include "app/providers/app_scope.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/dashboard/dashboard_figures.h"
#include "app/screens/shared/screen_kit.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/display_amount.h"
#include "app/utils/format_number.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/banner_ad_widget.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vk {

namespace {

// With an empty css no style sheet is set at all, so the label keeps the look plainLabel() gave
// it.
QLabel *plain(const QString &name, const QString &text, QWidget *parent, int px, bool bold, const QString &css = {})
{
    QLabel *l = plainLabel(name, parent, px, bold);
    l->setText(text);
    if (!css.isEmpty())
        l->setStyleSheet(css);
    return l;
}

// A one-line label runs in the direction of its text's first letter: an Arabic-script
// symbol would make the amount a right-to-left line with the number before the symbol,
// unlike every other currency's. Marked, each amount reads symbol then number.
QString cardAmount(const QString &symbol, double value)
{
    return keepLeftToRight(displayAmount(symbol, formatNumber(value)));
}

QString hexOf(QRgb rgb)
{
    // name() answers "#rrggbb" and drops the alpha: 0x80112233 becomes "#112233". A translucent
    // colour would therefore come out opaque in the style sheets built from it.
    return QColor::fromRgba(rgb).name();
}

// One half of a card's middle row.
QWidget *statCell(bool receivable, const QString &amount, int count, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    // The two halves of a card differ in object name, while the labels inside them share theirs; a
    // lookup of "amount" has to start from the right cell.
    cell->setObjectName(receivable ? QStringLiteral("receivableCell") : QStringLiteral("payableCell"));
    auto *v = new QVBoxLayout(cell);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *head = new QHBoxLayout;
    auto *arrow = new QLabel(QString(QChar(receivable ? char16_t(0xe5db) : char16_t(0xe5d8))), cell);
    // The arrow is a private-use code point, to which ordinary text fonts give no agreed shape, so
    // the label needs the icon font.
    arrow->setFont(AppFonts::iconFont(14));
    const QString tone = hexOf(receivable ? AppColors::receivable : AppColors::payable);
    arrow->setStyleSheet(QStringLiteral("color:%1;").arg(tone));
    head->addWidget(arrow);
    // The caption takes the spare width, which keeps the arrow at its own size beside it.
    head->addWidget(plain(QStringLiteral("caption"), receivable ? QStringLiteral("Receivable") : QStringLiteral("Payable"),
                          cell, 12, false, QStringLiteral("color:#64748B;")),
                    1);
    v->addLayout(head);
    v->addWidget(plain(QStringLiteral("amount"), amount, cell, 16, true, QStringLiteral("color:%1;").arg(tone)));
    v->addWidget(plain(QStringLiteral("count"), QString::number(count) + QStringLiteral(" parties"), cell, 11, false,
                       QStringLiteral("color:#94A3B8;")));
    return cell;
}

} // namespace

AllCurrenciesSummaryScreen::AllCurrenciesSummaryScreen(AppScope &scope, QWidget *parent)
    : QWidget(parent)
    , m_scope(scope)
{
    setObjectName(QStringLiteral("allCurrenciesSummaryScreen"));
    setProperty("vkRole", QStringLiteral("screen"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_bar = new AppTitleBar({}, this);
    m_badge = plain(QStringLiteral("cardCountBadge"), {}, m_bar, 13, true,
                    QStringLiteral("color:white;background:rgba(255,255,255,50);border-radius:10px;padding:2px 8px;"));
    m_badge->setAlignment(Qt::AlignCenter);
    // Fixed in both directions means the badge follows its size hint: it grows with the digits of
    // the count but is never stretched by the bar's layout.
    m_badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_bar->addWidget(m_badge);
    column->addWidget(m_bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("currencyCards"));
    // The scroll area has to resize m_cards itself, since the cards are added only after
    // setWidget() and are replaced later.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_cards = new QWidget(scroll);
    m_cardsLayout = new QVBoxLayout(m_cards);
    m_cardsLayout->setContentsMargins(16, 12, 16, 12);
    m_cardsLayout->setSpacing(12);
    scroll->setWidget(m_cards);
    // Only the cards scroll. The stretch gives them all the height left over, and the banner added
    // next stays in place below.
    column->addWidget(scroll, 1);
    column->addWidget(new BannerAdWidget(QSize(320, 50), this));

    // Both connections have this screen as receiver, so Qt drops them when it is destroyed and no
    // rebuild can reach a dead object.
    connect(&scope.currencies(), &CurrencyProvider::changed, this, &AllCurrenciesSummaryScreen::rebuild);
    connect(&scope.ledger(), &LedgerProvider::changed, this, &AllCurrenciesSummaryScreen::rebuild);
    // The signals tell only of later changes, so the first set of cards is built by hand.
    rebuild();
}

void AllCurrenciesSummaryScreen::changeEvent(QEvent *event)
{
    // The translated texts are copied into the labels when these are made; a new language shows
    // only once they are set again.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

void AllCurrenciesSummaryScreen::rebuild()
{
    m_bar->setTitle(appTr(this, "all_currencies"));
    // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
    // stretch at the end is an item without a widget, hence the null test. deleteLater() keeps the
    // old cards alive until the event loop runs again, as a rebuild can start from within a
    // signal.
    while (QLayoutItem *item = m_cardsLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const CurrencyProvider &c = m_scope.currencies();
    const QList<CurrencyStat> stats =
        currencyStats(c.primaryCurrency(), c.secendCurrency(), c.currencies(), m_scope.ledger().parties());
    m_cardCount = int(stats.size());
    m_badge->setText(QString::number(m_cardCount));
    // A primary or secondary currency gets a card even without parties, so this panel appears only
    // when neither is set and the ledger has no party.
    if (stats.isEmpty()) {
        auto *panel = new QFrame(m_cards);
        panel->setObjectName(QStringLiteral("noTransactionData"));
        auto *v = new QVBoxLayout(panel);
        auto *icon = new QLabel(AppIcons::text(AppIcons::wallet), panel);
        icon->setFont(AppFonts::iconFont(48));
        icon->setAlignment(Qt::AlignCenter);
        v->addWidget(icon);
        auto *text = plain(QStringLiteral("noTransactionDataText"), appTr(this, "no_transaction_data"), panel, 15, false);
        text->setAlignment(Qt::AlignCenter);
        v->addWidget(text);
        m_cardsLayout->addWidget(panel);
    }
    for (const CurrencyStat &s : stats)
        m_cardsLayout->addWidget(buildCard(s, m_cards));
    // Takes up the height below the last card, so that a few cards stay at the top instead of
    // being spread out.
    m_cardsLayout->addStretch(1);
}

// The card copies what it needs from stat into its labels and keeps no reference to it, so the
// caller's list may go away afterwards. The parent owns the returned card.
QWidget *AllCurrenciesSummaryScreen::buildCard(const CurrencyStat &stat, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("currencyCard_") + stat.currency.currencyCode);
    card->setAccessibleName(stat.currency.currencyName);
    const QString outline = stat.isPrimary ? QStringLiteral("2px solid #4F46E5") : QStringLiteral("1px solid #E2E8F0");
    // The selector names this one frame, for example QFrame#currencyCard_USD. Without it the
    // border and the white background would also apply to the labels and rules inside the card.
    card->setStyleSheet(QStringLiteral("QFrame#%1{background:white;border:%2;border-radius:16px;}")
                            .arg(card->objectName(), outline));
    auto *v = new QVBoxLayout(card);
    // No bottom margin: the net strip is the last row and has to reach the card's lower edge,
    // where its rounded corners meet the card's.
    v->setContentsMargins(14, 12, 14, 0);

    auto *top = new QHBoxLayout;
    const QString badgeCss = stat.isPrimary ? QStringLiteral("color:#4F46E5;background:#EEF2FF;")
                                            : QStringLiteral("color:#475569;background:#F1F5F9;");
    top->addWidget(plain(QStringLiteral("symbol"), stat.currency.currencySymbol, card, 15, true,
                         badgeCss + QStringLiteral("border-radius:10px;padding:6px 10px;")));
    auto *titles = new QVBoxLayout;
    titles->addWidget(plain(QStringLiteral("title"),
                            stat.currency.currencyName + QStringLiteral(" (") + stat.currency.currencyCode + QLatin1Char(')'),
                            card, 15, true));
    if (stat.isPrimary || stat.isSecondary)
        titles->addWidget(plain(QStringLiteral("tag"), stat.isPrimary ? QStringLiteral("PRIMARY") : QStringLiteral("SECONDARY"),
                                card, 10, true, stat.isPrimary ? QStringLiteral("color:#4F46E5;") : QStringLiteral("color:#64748B;")));
    top->addLayout(titles, 1);
    top->addWidget(plain(QStringLiteral("partyCount"), partyCountChip(stat.partyCount), card, 11, true,
                         QStringLiteral("color:#475569;background:#F1F5F9;border-radius:10px;padding:3px 8px;")));
    v->addLayout(top);

    auto *rule = new QFrame(card);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color:#E2E8F0;"));
    v->addWidget(rule);

    auto *middle = new QHBoxLayout;
    // Both cells get stretch 1 and so share the width evenly, whatever the length of their
    // amounts.
    middle->addWidget(statCell(true, cardAmount(stat.currency.currencySymbol, stat.receivableTotal),
                               stat.receivableCount, card),
                      1);
    auto *vrule = new QFrame(card);
    vrule->setFrameShape(QFrame::VLine);
    vrule->setStyleSheet(QStringLiteral("color:#E2E8F0;"));
    middle->addWidget(vrule);
    middle->addWidget(statCell(false, cardAmount(stat.currency.currencySymbol, stat.payableTotal),
                               stat.payableCount, card),
                      1);
    v->addLayout(middle);

    const double net = stat.net();
    // A net of exactly 0 counts as receiving. With 120 receivable and 150 payable the net is -30,
    // and the strip takes the payable colours.
    const bool receive = net >= 0;
    auto *strip = new QFrame(card);
    strip->setObjectName(QStringLiteral("netStrip"));
    strip->setStyleSheet(QStringLiteral("QFrame#netStrip{background:%1;border-bottom-left-radius:16px;border-bottom-right-radius:16px;}"
                                        "QLabel{color:%2;}")
                             .arg(hexOf(receive ? AppColors::receivableBackground : AppColors::payableBackground),
                                  hexOf(receive ? AppColors::receivable : AppColors::payable)));
    auto *h = new QHBoxLayout(strip);
    h->addWidget(plain(QStringLiteral("netCaption"),
                       receive ? QStringLiteral("Net: You will receive") : QStringLiteral("Net: You will pay"), strip, 13, true),
                 1);
    // The caption already says which way the money goes, so the amount is shown without a sign: a
    // net of -30 reads as 30 under "You will pay".
    h->addWidget(plain(QStringLiteral("netAmount"),
                       cardAmount(stat.currency.currencySymbol, receive ? net : -net), strip, 14, true));
    v->addWidget(strip);
    return card;
}

} // namespace vk
