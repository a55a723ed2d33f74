/*
 * Draws a dimmed layer with a card of tiles at its bottom and reports the user's choice by
 * signals; it neither hides itself nor opens anything. The constructor starts it hidden and leaves
 * the title and the tiles without text, so the owner has to call retranslate() for the labels and
 * place() for the geometry before showing it. Each tile carries its key and its full label as
 * properties, and elide() derives the visible text from that label whenever the label or the
 * tile's width changes.
 */
#include "app/screens/dashboard/quick_action_menu.h"

#include "app/screens/shared/screen_kit.h"
#include "app/utils/app_tr.h"
#include "app/widgets/banner_ad_widget.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

QuickActionMenu::QuickActionMenu(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("fabLayer"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#fabLayer{background:rgba(0,0,0,89);}"));
    // The layer filters its own events too, so presses beside the card arrive in eventFilter()
    // together with the tiles' resizes.
    installEventFilter(this);
    hide();

    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("fabCard"));
    m_card->setStyleSheet(QStringLiteral("#fabCard{background:white;border-radius:20px;}"));
    auto *v = new QVBoxLayout(m_card);
    v->setContentsMargins(16, 16, 16, 12);
    m_title = plainLabel(QStringLiteral("fabTitle"), m_card, 16, true);
    v->addWidget(m_title);
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    struct Entry {
        const char *name;
        char16_t icon;
        QRgb tile, ink;
    };
    const Entry entries[] = {
        {"add_party", 0xe7fe, 0xFFEEF2FF, 0xFF6366F1}, {"received", 0xe5db, 0xFFE8F5E9, 0xFF16A34A},
        {"give", 0xe5d8, 0xFFFFF3E0, 0xFFFF5722},      {"category", 0xe574, 0xFFF3E8FF, 0xFF9333EA},
        {"note", 0xe89c, 0xFFFEF9C3, 0xFFCA8A04},      {"profile", 0xe853, 0xFFE0F2FE, 0xFF0284C7},
        {"settings", 0xe8b8, 0xFFF1F5F9, 0xFF475569},  {"support", 0xe887, 0xFFFCE7F3, 0xFFDB2777},
    };
    int i = 0;
    for (const Entry &e : entries) {
        auto *b = new QToolButton(m_card);
        const QString key = QString::fromLatin1(e.name);
        b->setObjectName(QStringLiteral("fab_") + key); // fab_add_party, fab_received, ...
        b->setProperty("vkKey", key);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setMinimumSize(72, 72);
        // Four equal columns whatever the labels' lengths; a long label is cut with "…".
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->installEventFilter(this);
        const QColor tile = QColor::fromRgba(e.tile), ink = QColor::fromRgba(e.ink);
        b->setIcon(glyphIcon(e.icon, ink, 28));
        b->setIconSize(QSize(28, 28));
        b->setStyleSheet(QStringLiteral("QToolButton{border-radius:12px;background:%1;color:%2;padding:6px;}")
                             .arg(tile.name(), ink.name()));
        connect(b, &QToolButton::clicked, this, [this, key] { Q_EMIT picked(key); });
        // Tiles fill the grid row by row: the fifth one (i = 4) lands in row 1, column 0.
        grid->addWidget(b, i / 4, i % 4);
        m_tiles.append(b);
        ++i;
    }
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    v->addLayout(grid);
    v->addWidget(new BannerAdWidget(QSize(320, 50), m_card));
}

void QuickActionMenu::place(const QRect &body, int maxHeightOf)
{
    setGeometry(body);
    const int w = std::min(body.width() - 24, 520);
    // With maxHeightOf at 800 the card is at most 576 high; a lower size hint wins. The card is
    // centred and stands 12 px above the body's lower edge.
    const int maxH = int(maxHeightOf * 0.72);
    const int h = std::min(m_card->sizeHint().height(), maxH);
    m_card->setGeometry((body.width() - w) / 2, body.height() - h - 12, w, h);
}

void QuickActionMenu::retranslate()
{
    QWidget *view = parentWidget();
    for (QToolButton *b : m_tiles) {
        const QString label = appTr(view, b->property("vkKey").toString());
        b->setProperty("vkLabel", label);
        b->setAccessibleName(label);
        elide(b);
    }
    m_title->setText(appTr(view, "quick_actions"));
}

void QuickActionMenu::elide(QToolButton *tile)
{
    const QString label = tile->property("vkLabel").toString();
    const int room = tile->width() - 2 * 8;
    // 8 px are kept free on either side. A tile of 16 px or less has no room to measure against,
    // so it takes the full label until a resize brings it back here.
    const QString shown = room > 0 ? tile->fontMetrics().elidedText(label, Qt::ElideRight, room) : label;
    tile->setText(shown);
    tile->setToolTip(shown == label ? QString() : label);
}

bool QuickActionMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::MouseButtonPress) {
        const auto *me = static_cast<QMouseEvent *>(event);
        // A press on a blank part of the card is not handled there and travels up to the layer, so
        // the position has to be tested before dismissing.
        if (!m_card->geometry().contains(me->position().toPoint())) {
            Q_EMIT dismissed();
            return true;
        }
    }
    // The resize is only observed: the event still goes on to the tile.
    if (event->type() == QEvent::Resize)
        if (auto *tile = qobject_cast<QToolButton *>(watched); tile && m_tiles.contains(tile))
            elide(tile);
    return QWidget::eventFilter(watched, event);
}

} // namespace vk
