#pragma once

#include "app/models/note_model.h"
#include "app/screens/notes/note_links.h"

#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <memory>

class QTextLayout;

namespace vk {

// One note card laid out at a width. Its parts sit in the card's direction (the pin
// and delete icons at the end side); positions are from the card's top-left.
class NoteCardLayout {
public:
    enum class Part { none, card, pin, remove, link };
    struct Hit {
        Part part = Part::none;
        int piece = -1; // the link piece under the point
    };

    NoteCardLayout(const NoteModel &note, int width, const QFont &font, Qt::LayoutDirection direction,
                   const QString &untitled);
    ~NoteCardLayout();
    NoteCardLayout(NoteCardLayout &&) noexcept;

    int height() const { return m_height; }
    Hit hitTest(const QPoint &point) const;
    QRect partRect(Part part, int piece = -1) const;

    const QList<LinkPiece> &pieces() const { return m_pieces; }
    const QStringList &titleLines() const { return m_titleLines; }
    // Content lines drawn; cut means the text went on and the last line ends in "…".
    int contentLines() const;
    bool contentCut() const { return m_contentCut; }

    void paint(QPainter *painter, const QPoint &topLeft, bool pinned, bool focused) const;

    static constexpr int kMinHeight = 80;
    static constexpr int kMaxHeight = 300;
    static constexpr int kMaxContentLines = 6;

private:
    QRect visual(const QRect &ltr) const;

    Qt::LayoutDirection m_direction;
    int m_width;
    int m_height = kMinHeight;
    QFont m_titleFont, m_contentFont, m_dateFont;
    QStringList m_titleLines;
    QString m_date;
    QRect m_title, m_pin, m_content, m_dateRect, m_delete; // left to right
    QList<LinkPiece> m_pieces;
    QList<QPair<int, int>> m_ranges; // each piece's start and length in the laid-out text
    std::unique_ptr<QTextLayout> m_text;
    bool m_contentCut = false;
};

// Paints a note of NotesListModel as a card; the untitled text is the interface's.
class NoteCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setUntitled(const QString &text) { m_untitled = text; }
    const QString &untitled() const { return m_untitled; }
    NoteCardLayout layoutFor(const QModelIndex &index, int width, const QFont &font,
                             Qt::LayoutDirection direction) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QString m_untitled;
};

// The notes as cards in two columns: positions 0, 2, 4, … in the start column and
// 1, 3, 5, … in the other, each column as tall as its own cards, both scrolling
// together. A click opens a card, or acts on the pin, the delete icon or a link under
// it. Enter opens the current card, Delete asks to delete it, the menu key and a right
// click offer pin and delete; arrows move left, right and along a column.
class NoteCardsView : public QListView {
    Q_OBJECT
public:
    explicit NoteCardsView(QWidget *parent = nullptr);
    NoteCardDelegate *cardDelegate() const { return m_delegate; }

    // The rows of a column (0: the start column), top to bottom, as laid out.
    QList<int> columnRows(int column) const;
    // Where a part of a shown card is, in viewport coordinates (empty when absent).
    QRect partRect(int row, NoteCardLayout::Part part, int piece = -1) const;
    NoteCardLayout layoutOf(int row) const;

    QModelIndex indexAt(const QPoint &point) const override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;
    void reset() override;

    static constexpr int kGap = 12;
    static constexpr int kMargin = 16;
    static constexpr int kBottomRoom = 88; // the floating button covers the end

Q_SIGNALS:
    void openRequested(int row);
    void pinRequested(int row);
    void deleteRequested(int row);
    void linkActivated(int row, int piece);
    void menuRequested(int row, const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    void relayout();
    int columnWidth() const;

    NoteCardDelegate *m_delegate;
    QList<QRect> m_cards; // left-to-right places in the scrolled content
    int m_contentHeight = 0;
    // Card heights by title and content, valid for one width, font and direction, so a
    // search keystroke over many notes lays out no text again.
    QHash<QString, int> m_heights;
    QString m_heightsKey;
};

} // namespace vk
