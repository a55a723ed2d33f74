#pragma once

#include "app/models/currency_model.h"
#include "app/models/party_model.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace vk {

class CurrencyProvider;

// One party row as the lists draw it.
struct PartyCard {
    PartyModel party;
    QString amount; // symbol and absolute balance, for display
    bool receivable = true;
    bool reminder = false;
};

// The parties of one list, filtered and ordered by its screen; a list view draws them.
class PartyListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { partyIdRole = Qt::UserRole + 1, amountRole, receivableRole, reminderRole, archivedRole };
    using QAbstractListModel::QAbstractListModel;

    void setCards(QList<PartyCard> cards);
    // The status words the rows paint, so assistive tools read them with the amount.
    void setStatusTexts(const QString &receivable, const QString &payable);
    const PartyCard &card(int row) const { return m_cards.at(row); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<PartyCard> m_cards;
    QString m_receivableText;
    QString m_payableText;
};

// Draws a party row of the home tab (a side strip in the balance colour) or of the
// party list (a tile with the initial letter): then the name, the status word, the
// amount and the menu dots.
class PartyRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Lead { sideStrip, initialTile };

    explicit PartyRowDelegate(Lead lead, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The menu button's area of a row drawn in rect.
    static QRect menuRect(const QRect &rect, Qt::LayoutDirection direction);

    QString receivableText;
    QString payableText;

private:
    Lead m_lead;
};

// The tile letter of a party row: the name's first character in upper case, "P" for none.
QString partyInitial(const QString &name);

// A party's balance in whole cents, so 0.30 - (0.10 + 0.20) is settled, not payable.
qint64 partyBalanceCents(const PartyModel &party);

// The currency a party is shown in: its own, else the primary one, else a stand-in
// with id 1 and the given symbol.
CurrencyModel shownPartyCurrency(const CurrencyProvider &currencies, qint64 currencyId, const QString &fallbackSymbol);

} // namespace vk
