/*
 * Lays out a screen's title bar as one row: back arrow, title, then a nested row that addAction()
 * and addWidget() fill in call order. Whether the arrow shows is worked out by refreshBack() from
 * the back mode and the bar's place among the navigator's pages. That place can change after
 * construction, so the work is repeated when the bar is shown and when the language or layout
 * direction changes. A click on the arrow goes to the custom handler if one is set, else to the
 * navigator.
 */
#include "app/widgets/app_title_bar.h"

#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/navigator.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace vk {

namespace {

QToolButton *iconButton(char16_t icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setFont(AppFonts::iconFont(24));
    button->setText(AppIcons::text(icon));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 40);
    return button;
}

} // namespace

AppTitleBar::AppTitleBar(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);

    m_backButton = iconButton(AppIcons::arrowBack, this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    connect(m_backButton, &QToolButton::clicked, this, [this] {
        // Looked up at each click, so a handler or a navigator that arrives after construction is
        // still used.
        if (m_onBack) {
            m_onBack();
        } else if (Navigator *nav = Navigator::of(this)) {
            detach(nav->maybePop(), QStringLiteral("Navigator"));
        }
    });
    row->addWidget(m_backButton);

    m_title = new ElidedLabel(title, this);
    m_title->setMaxLines(1);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(palette);
    QFont font = m_title->font();
    font.setPixelSize(18);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    m_title->setFont(font);
    // The width of the text is ignored and the stretch of 1 hands the title what the buttons leave
    // over. A long title is therefore shortened instead of widening the bar.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addSpacing(8);
    row->addWidget(m_title, 1);

    m_actions = new QHBoxLayout;
    m_actions->setSpacing(0);
    row->addLayout(m_actions);
    refreshBack();
}

QString AppTitleBar::title() const
{
    return m_title->text();
}

void AppTitleBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

void AppTitleBar::setBack(Back back)
{
    m_back = back;
    refreshBack();
}

QToolButton *AppTitleBar::addAction(char16_t icon, const QString &toolTip,
                                    std::function<void()> onClick)
{
    QToolButton *button = iconButton(icon, this);
    button->setToolTip(toolTip);
    // Its text is an icon-font glyph; assistive tools read the action's name.
    button->setAccessibleName(toolTip);
    // Calling an empty std::function throws, so a button made without a handler does nothing.
    connect(button, &QToolButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    m_actions->addWidget(button);
    return button;
}

void AppTitleBar::addWidget(QWidget *widget)
{
    // At its own height, centred: a count badge is a pill, not a bar-high block.
    m_actions->addWidget(widget, 0, Qt::AlignVCenter);
}

// Decides the arrow's visibility, glyph and accessible name together. It can be called at any time
// after the constructor has made the button, and repeated calls do no harm.
void AppTitleBar::refreshBack()
{
    bool shown = m_back == Back::shown;
    if (m_back == Back::automatic) {
        // An arrow on every page but the first of its navigator.
        shown = false;
        if (const Navigator *nav = Navigator::of(this)) {
            // The search starts at index 1, since the first page has nothing to go back to. With
            // the pages [home, settings], a bar inside settings gets the arrow; a bar inside home,
            // or in none of the pages, does not.
            const QList<QWidget *> pages = nav->routes();
            for (qsizetype i = 1; i < pages.size(); ++i)
                if (pages.at(i)->isAncestorOf(this))
                    shown = true;
        }
    }
    // The arrow points towards the start of the line.
    m_backButton->setText(AppIcons::text(layoutDirection() == Qt::RightToLeft
                                             ? AppIcons::arrowForward
                                             : AppIcons::arrowBack));
    m_backButton->setVisible(shown);
    m_backButton->setAccessibleName(appTr(this, "back"));
}

void AppTitleBar::showEvent(QShowEvent *event)
{
    // The bar may have been built before its page was handed to the navigator, in which case the
    // constructor's call found no page to match.
    refreshBack();
    QWidget::showEvent(event);
}

void AppTitleBar::changeEvent(QEvent *event)
{
    // The direction decides which arrow glyph is right, and the language decides the accessible
    // name.
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::LanguageChange)
        refreshBack();
    QWidget::changeEvent(event);
}

void AppTitleBar::paintEvent(QPaintEvent *)
{
    // Painted here: a plain QWidget subclass draws no style-sheet background.
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::color(AppColors::accent));
}

} // namespace vk
