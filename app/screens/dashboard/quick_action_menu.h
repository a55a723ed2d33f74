#pragma once

#include <QList>
#include <QWidget>

class QFrame;
class QLabel;
class QToolButton;

namespace vk {

// The dashboard's quick-action menu: eight tiles on a card over a dimmed layer; a press
// on the layer outside the card dismisses it. The tiles' keys are "add_party",
// "received", "give", "category", "note", "profile", "settings" and "support".
class QuickActionMenu : public QWidget {
    Q_OBJECT

public:
    explicit QuickActionMenu(QWidget *parent);

    // Covers `body` (in the parent's coordinates); the card keeps to 72% of maxHeightOf.
    void place(const QRect &body, int maxHeightOf);
    void retranslate();
    QToolButton *firstTile() const { return m_tiles.isEmpty() ? nullptr : m_tiles.first(); }

Q_SIGNALS:
    void picked(const QString &key);
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void elide(QToolButton *tile);

    QFrame *m_card = nullptr;
    QLabel *m_title = nullptr;
    QList<QToolButton *> m_tiles;
};

} // namespace vk
