#pragma once

#include <QListView>
#include <QStyledItemDelegate>

namespace vk {

// Paints one entry as a card: the kind's arrow square, name and amount, date and
// category, and the menu dots at the end; a card being swiped is drawn shifted
// towards the start side over the red bin background.
class TransactionCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void setSwipe(int row, int offset) { m_swipeRow = row; m_swipeOffset = offset; }
    // The menu button's area of a card at rect, in the given direction.
    static QRect menuRect(const QRect &rect, Qt::LayoutDirection direction);

    static constexpr int kCardHeight = 80;

private:
    int m_swipeRow = -1;
    int m_swipeOffset = 0;
};

// The ledger's list: a click opens the entry, the dots open its menu, a drag from
// the end side towards the start side past a third of the width asks to delete it.
// Enter opens the current entry, Delete and the menu key act on it from the keyboard.
class TransactionListView : public QListView {
    Q_OBJECT
public:
    explicit TransactionListView(QWidget *parent = nullptr);
    // A swiped card slides back.
    void clearSwipe() { setSwipe(-1, 0); }

Q_SIGNALS:
    void openRequested(int row);
    void menuRequested(int row, const QPoint &globalPos);
    void deleteRequested(int row, bool swiped);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setSwipe(int row, int offset);

    TransactionCardDelegate *m_delegate;
    int m_pressRow = -1;
    QPoint m_pressPos;
    bool m_swiping = false;
};

} // namespace vk
