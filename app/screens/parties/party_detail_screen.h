#pragma once

#include "app/models/currency_model.h"
#include "app/models/party_model.h"
#include "app/models/transaction_model.h"
#include "app/models/user_model.h"
#include "app/screens/transactions/ledger_screen_deps.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vk {

class ElidedLabel;

// The page's direction badge: a circle tinted with the colour (alpha 35) holding an
// arrow of the given size in the colour, 3 clear on every side; down for money
// received, up for money given.
class TransactionArrowIcon : public QWidget {
    Q_OBJECT

public:
    TransactionArrowIcon(bool down, int size, const QColor &color, QWidget *parent = nullptr);

    bool isDown() const { return m_down; }
    QColor color() const { return m_color; }
    void set(bool down, const QColor &color);
    QSize sizeHint() const override { return {m_size + 6, m_size + 6}; }

    // The badge drawn into box (a square of size + 6).
    static void paint(QPainter &painter, const QRectF &box, bool down, int size, const QColor &color);
    static QPixmap pixmap(bool down, int size, const QColor &color, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_down;
    int m_size;
    QColor m_color;
};

// What the page opens that other areas provide; standard() gives what exists today.
struct PartyDetailHooks {
    // The party's statement page.
    std::function<void(QWidget *page, const PartyModel &party)> openStatement;
    // The payment reminder for the signed-in user.
    std::function<void(QWidget *page, const CurrencyModel &currency, const PartyModel &party, const UserModel &user)>
        showReminder;

    static PartyDetailHooks standard();
};

// The entries of one party, newest first as the ledger holds them.
class PartyEntryModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { receivedRole = Qt::UserRole + 1, dateRole, categoryRole, noteRole, creditTextRole, debitTextRole };
    using QAbstractListModel::QAbstractListModel;

    void setEntries(QList<TransactionModel> entries);
    const TransactionModel &entryAt(int row) const { return m_entries.at(row); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Received when the credit is above 0, given otherwise.
    static bool isReceived(const TransactionModel &entry) { return entry.credit > 0; }

private:
    QList<TransactionModel> m_entries;
};

// Paints an entry in the four columns of the table (payment, note, received, given).
class PartyEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The four cells of a row across rect (widths 2, 3, 2, 2), mirrored right to left.
    static std::array<QRect, 4> columns(const QRect &rect, Qt::LayoutDirection direction);

    static constexpr int kRowHeight = 60;
};

// The page of one party: balance, its entries with totals, Receive and Give, the way
// to its statement and reminder, and a menu to edit, archive or delete it. It holds
// no data: every change of the ledger, the currencies or the user rebuilds it.
class PartyDetailScreen : public QWidget {
    Q_OBJECT

public:
    PartyDetailScreen(LedgerScreenDeps deps, PartyModel party, PartyDetailHooks hooks = PartyDetailHooks::standard(),
                      QWidget *parent = nullptr);

    // The ledger's copy of the party, else the one the page was opened with.
    const PartyModel &shownParty() const { return m_shown; }
    const CurrencyModel &currency() const { return m_currency; }
    PartyEntryModel *entries() const { return m_model; }

    // A menu entry by its value ("edit", "archive", "delete").
    void runMenuAction(const QString &action);
    // Receive (true) or Give; an entry opens in the editor with its own kind.
    void openEditor(bool isCredit, std::optional<TransactionModel> entry = std::nullopt);
    void openEntry(int row);
    void showEditPartyDialog();
    QCoro::Task<void> toggleArchive();
    QCoro::Task<void> confirmDelete();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void retranslate();
    void refresh();
    void placeColumns();
    void showMenu();
    void closePage();

    LedgerScreenDeps m_deps;
    PartyModel m_given;
    PartyModel m_shown;
    CurrencyModel m_currency;
    PartyDetailHooks m_hooks;
    quint64 m_loadedRevision = 0; // of the ledger's list the entries were taken from
    std::optional<qint64> m_loadedFor;

    QToolButton *m_back = nullptr;
    ElidedLabel *m_name = nullptr;
    QLabel *m_phone = nullptr;
    QToolButton *m_menuButton = nullptr;
    QLabel *m_status = nullptr;
    TransactionArrowIcon *m_balanceArrow = nullptr;
    QLabel *m_amount = nullptr;
    QToolButton *m_statement = nullptr;
    QToolButton *m_reminder = nullptr;
    QWidget *m_headerRow = nullptr;
    std::array<QLabel *, 4> m_headerCells{};
    QStackedWidget *m_table = nullptr;
    QListView *m_list = nullptr;
    PartyEntryModel *m_model = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_totalRow = nullptr;
    std::array<QLabel *, 4> m_totalCells{};
    QPushButton *m_receive = nullptr;
    QPushButton *m_give = nullptr;
    QLabel *m_receiveLabel = nullptr;
    QLabel *m_giveLabel = nullptr;
};

} // namespace vk
