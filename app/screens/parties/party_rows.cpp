/*
 * Feeds and draws the rows of a party list, and holds small helpers for a party's letter, balance
 * and currency. The model stores ready-made cards and hands them out by role; the delegate's paint
 * reads those roles through the index. The status words live twice: the model's copies are spoken
 * and the delegate's public strings are painted, so both have to be set. menuRect and paint use
 * the same card insets, which keeps the menu dots inside the rectangle that menuRect reports.
 * Horizontal positions are worked out by hand for both layout directions.
 */
#include "app/screens/parties/party_rows.h"

#include "app/models/placeholder_currency.h"
#include "app/providers/currency_provider.h"
#include "app/screens/parties/party_filter_sort.h"
#include "app/screens/statements/document/statement_rows.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <cstdlib>

namespace vk {

namespace {

// A code point in the icon font, so it has to be drawn with AppFonts::iconFont, as paint does.
inline constexpr char16_t kAlarmIcon = 0xe855;

// The tile is centred vertically: in a card 68 high it starts (68 - 44) / 2 = 12 below the top. It
// stands on the leading side, which is the right in right-to-left layouts.
QRect tileRect(const QRect &card, bool rtl)
{
    const int s = 44;
    const int y = card.top() + (card.height() - s) / 2;
    return rtl ? QRect(card.right() - 12 - s, y, s, s) : QRect(card.left() + 12, y, s, s);
}

} // namespace

QString partyInitial(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("P");
    // A letter outside the basic plane is two code units: keep it whole.
    const int n = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(n).toUpper();
}

// Each total becomes whole cents before the subtraction, so the result is exact and can be
// compared with 0. Positive means the debit is larger: 120.50 against 20.25 gives 12050 - 2025 =
// 10025.
qint64 partyBalanceCents(const PartyModel &party)
{
    return toCents(party.totalDebit) - toCents(party.totalCredit);
}

CurrencyModel shownPartyCurrency(const CurrencyProvider &currencies, qint64 currencyId, const QString &fallbackSymbol)
{
    if (auto c = currencyById(currencies.currencies(), currencyId))
        return *c;
    if (currencies.primaryCurrency())
        return *currencies.primaryCurrency();
    return placeholderCurrency(1, QString(), QString(), fallbackSymbol);
}

// ---- model --------------------------------------------------------------------------

void PartyListModel::setCards(QList<PartyCard> cards)
{
    // The swap has to stand between the begin and end calls: views drop their old indexes there
    // and then read the new row count.
    beginResetModel();
    m_cards = std::move(cards);
    endResetModel();
}

void PartyListModel::setStatusTexts(const QString &receivable, const QString &payable)
{
    m_receivableText = receivable;
    m_payableText = payable;
    // Only the spoken text depends on these words, so only that role is announced. An empty list
    // is skipped because its last row would be -1, which is no valid index.
    if (!m_cards.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_cards.size()) - 1), {Qt::AccessibleTextRole});
}

int PartyListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant PartyListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_cards.size())
        return {};
    const PartyCard &c = m_cards.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return c.party.name;
    case Qt::AccessibleTextRole: {
        // Read as painted: the name, the amount, the status word.
        QString spoken = c.party.name + QStringLiteral(", ") + c.amount;
        const QString &status = c.receivable ? m_receivableText : m_payableText;
        // Until setStatusTexts has supplied a word, the text ends after the amount instead of with
        // a dangling comma.
        if (!status.isEmpty())
            spoken += QStringLiteral(", ") + status;
        return spoken;
    }
    case partyIdRole:
        // A party without an id gives an invalid QVariant, which a reader can tell apart from a
        // real id.
        return c.party.id ? QVariant(*c.party.id) : QVariant();
    case amountRole:
        return c.amount;
    case receivableRole:
        return c.receivable;
    case reminderRole:
        return c.reminder;
    case archivedRole:
        return c.party.archive == 1;
    default:
        return {};
    }
}

// ---- delegate -----------------------------------------------------------------------

PartyRowDelegate::PartyRowDelegate(Lead lead, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_lead(lead)
{
}

QRect PartyRowDelegate::menuRect(const QRect &rect, Qt::LayoutDirection direction)
{
    // These insets must stay equal to those of the card in paint. For a left-to-right row 360 x 76
    // at the origin the card spans x 16 to 343, so the menu starts at 343 - 36 - 4 = 303 and is as
    // tall as the card, 68.
    const QRect card = rect.adjusted(16, 4, -16, -4);
    const int w = 36;
    return direction == Qt::RightToLeft ? QRect(card.left() + 4, card.top(), w, card.height())
                                        : QRect(card.right() - w - 4, card.top(), w, card.height());
}

QSize PartyRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The card is 8 lower than the row because of the 4 pixel insets above and below: 64 with the
    // strip, 68 with the tile.
    return {option.rect.width(), m_lead == Lead::sideStrip ? 72 : 76};
}

void PartyRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect card = option.rect.adjusted(16, 4, -16, -4);
    const bool receivable = index.data(PartyListModel::receivableRole).toBool();
    const QColor tone = AppColors::color(receivable ? AppColors::receivable : AppColors::payable);
    const bool focused = option.state & QStyle::State_HasFocus;
    const QString name = index.data(Qt::DisplayRole).toString();

    QPainterPath path;
    path.addRoundedRect(QRectF(card), 14, 14);
    painter->fillPath(path, Qt::white);
    painter->setPen(QPen(AppColors::color(focused ? AppColors::accent : AppColors::border), focused ? 2 : 1));
    painter->drawPath(path);

    // The lead: where the name's column starts on the leading side.
    int leadEdge = 0;
    if (m_lead == Lead::sideStrip) {
        painter->save();
        // The clip cuts the strip's square corners to the card's rounded outline. The inner save
        // and restore limit it to the strip, so the later drawing is not clipped.
        painter->setClipPath(path);
        painter->fillRect(rtl ? QRect(card.right() - 5, card.top(), 6, card.height()) : QRect(card.left(), card.top(), 6, card.height()),
                          tone);
        painter->restore();
        // 18 is the strip's 6 pixels plus a gap of 12, the same gap that follows the tile in the
        // other branch.
        leadEdge = rtl ? card.right() - 18 : card.left() + 18;
    } else {
        const QRect tile = tileRect(card, rtl);
        QPainterPath tilePath;
        tilePath.addRoundedRect(QRectF(tile), 12, 12);
        painter->fillPath(tilePath, QColor::fromRgba(receivable ? AppColors::receivableBackground : AppColors::payableBackground));
        QFont letterFont = option.font;
        letterFont.setBold(true);
        letterFont.setPixelSize(18);
        painter->setFont(letterFont);
        painter->setPen(tone);
        painter->drawText(tile, Qt::AlignCenter, partyInitial(name));
        leadEdge = rtl ? tile.left() - 12 : tile.right() + 12;
    }

    const QRect menu = menuRect(option.rect, option.direction);
    painter->setFont(AppFonts::iconFont(22));
    painter->setPen(AppColors::color(AppColors::slate));
    painter->drawText(menu, Qt::AlignCenter, AppIcons::text(AppIcons::moreVert));

    QFont amountFont = option.font;
    amountFont.setBold(true);
    amountFont.setPixelSize(16);
    const QString amount = index.data(PartyListModel::amountRole).toString();
    const QFontMetrics am(amountFont);
    // The amount takes its own width plus 4 pixels of slack, but at most half the card, so a long
    // one is elided and the name keeps some room. In a card 328 wide the limit is 164.
    const int amountWidth = std::min(am.horizontalAdvance(amount) + 4, card.width() / 2);
    const QRect amountRect = rtl ? QRect(menu.right() + 4, card.top(), amountWidth, card.height())
                                 : QRect(menu.left() - 4 - amountWidth, card.top(), amountWidth, card.height());
    painter->setFont(amountFont);
    painter->setPen(tone);
    // The interface direction, not the symbol's script, orders the amount's line.
    QTextOption amountOption(Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight));
    amountOption.setTextDirection(option.direction);
    amountOption.setWrapMode(QTextOption::NoWrap);
    painter->drawText(QRectF(amountRect), am.elidedText(amount, Qt::ElideRight, amountRect.width()), amountOption);

    // The name and status fill what is left between the lead and the amount. In that 360 wide row
    // the tile ends at 71, so the text starts at 83; an amount 94 wide starts at 303 - 4 - 94 =
    // 205, so the text ends at 197.
    const int textStart = rtl ? amountRect.right() + 8 : leadEdge;
    const int textEnd = rtl ? leadEdge : amountRect.left() - 8;
    // Start and end are ordered with min and abs because QRect needs a left edge and a positive
    // width.
    const QRect textRect(std::min(textStart, textEnd), card.top() + 10, std::abs(textEnd - textStart), card.height() - 20);
    const QRect nameRect(textRect.left(), textRect.top(), textRect.width(), textRect.height() / 2);
    const QRect statusRect(textRect.left(), textRect.center().y(), textRect.width(), textRect.height() / 2);
    QFont nameFont = option.font;
    nameFont.setBold(true);
    nameFont.setPixelSize(15);
    painter->setFont(nameFont);
    painter->setPen(AppColors::color(AppColors::darkSlate));
    const QFontMetrics nm(nameFont);
    painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                      nm.elidedText(name, Qt::ElideRight, textRect.width()));

    QFont small = option.font;
    small.setPixelSize(12);
    QRect statusText = statusRect;
    if (index.data(PartyListModel::reminderRole).toBool()) {
        // The alarm mark of a pending reminder, before the status word.
        const int mark = 16;
        const QRect markRect = rtl ? QRect(statusRect.right() - mark, statusRect.top(), mark, statusRect.height())
                                   : QRect(statusRect.left(), statusRect.top(), mark, statusRect.height());
        painter->setFont(AppFonts::iconFont(14));
        painter->setPen(AppColors::color(AppColors::slate));
        painter->drawText(markRect, Qt::AlignCenter, QString(QChar(kAlarmIcon)));
        // The status word gives up the mark's 16 pixels and a gap of 4 on the leading side, and is
        // elided to the narrower width below.
        statusText = rtl ? statusRect.adjusted(0, 0, -(mark + 4), 0) : statusRect.adjusted(mark + 4, 0, 0, 0);
    }
    painter->setFont(small);
    painter->setPen(AppColors::color(AppColors::slate));
    const QFontMetrics sm(small);
    painter->drawText(statusText, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                      sm.elidedText(receivable ? receivableText : payableText, Qt::ElideRight, statusText.width()));
    painter->restore();
}

} // namespace vk
