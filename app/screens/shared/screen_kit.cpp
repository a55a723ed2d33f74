/*
 * Makes the widgets that screens share and handles Enter for them. The functions that make widgets
 * hand them back named, styled and owned by the parent given, but connect no signals; that is left
 * to the caller. BusyButton stores its label apart from the text shown, so that the text can make
 * way for the ring and come back. handleEnter() decides from the focus whether a button or the
 * screen's main action gets the key.
 */
#include "app/screens/shared/screen_kit.h"

#include "app/providers/app_lang.h"
#include "app/utils/display_amount.h"

#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/progress_ring.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace vk {

BusyButton::BusyButton(const QString &objectName, QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(objectName);
    setMinimumHeight(44);
    m_ring = new ProgressRing(Qt::white, 20, this);
    m_ring->hide();
}

// While busy, the new label is only stored and set as the accessible name; setBusy(false) then
// shows it.
void BusyButton::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    if (!m_busy)
        setText(label);
}

// Leaving the busy state also enables the button, so a caller that wants it disabled for another
// reason must call setEnabled(false) after this, not before.
void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : m_label);
    m_ring->setVisible(busy);
}

bool BusyButton::showsProgress() const
{
    // isHidden() asks for the ring's own flag, so the answer holds even when the window has not
    // been shown yet; isVisible() would be false then.
    return m_busy && !m_ring->isHidden();
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // The ring is in no layout and is centred by hand: 20 px wide in a 200 px button, it goes to x
    // = 90.
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

QIcon glyphIcon(char16_t glyph, const QColor &color, int pixelSize)
{
    QPixmap pixmap(pixelSize, pixelSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(AppFonts::iconFont(pixelSize));
    painter.setPen(color);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(QChar(glyph)));
    return QIcon(pixmap);
}

// The heights add up as 38 for the text, 6 + 6 of padding and 1 + 1 of border: 52. The accent
// colour is read once, when the button is made.
QPushButton *outlinedButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(44);
    const QString accent = AppColors::color(AppColors::accent).name();
    // 52 high with its padding and border, like the raised buttons (the theme's 52 px
    // would be its text area alone).
    button->setStyleSheet(QStringLiteral("QPushButton { background: white; color: ") + accent
                          + QStringLiteral("; border: 1px solid ") + accent
                          + QStringLiteral("; border-radius: 12px; padding: 6px 14px; font-weight: 600;"
                                           " min-height: 38px; }"
                                           "QPushButton:disabled { color: #94A3B8; border-color: #CBD5E1; }"
                                           "QPushButton:focus { border-width: 2px; }"));
    return button;
}

// The caller lays out the row's labels inside it. The style sheet reaches those children, so it
// sets their colours too; a QLabel turns grey when its vkRole property is "muted", and
// vk--ElidedLabel is how a style sheet writes vk::ElidedLabel.
QPushButton *tappableRow(const QString &objectName, QWidget *parent, bool outlined)
{
    auto *row = new QPushButton(parent);
    row->setObjectName(objectName);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(60);
    const QString accent = AppColors::color(AppColors::accent).name();
    row->setStyleSheet(QStringLiteral("QPushButton { background: white; border-radius: 12px; border: ")
                       + (outlined ? QStringLiteral("1px solid #E2E8F0") : QStringLiteral("none"))
                       + QStringLiteral("; } QPushButton:hover { background: #F8FAFC; }"
                                        "QPushButton:focus { border: 2px solid ")
                       + accent
                       + QStringLiteral("; } QLabel, vk--ElidedLabel { color: #1E293B; background: transparent; }"
                                        "QLabel[vkRole=\"muted\"] { color: #64748B; }"));
    return row;
}

// The button needs its object name before the call and must not have a layout yet, as a widget
// takes only one. A button named "pay" gets "payBadge" and "payLabel".
QLabel *iconBesideLabel(QPushButton *button, const QPixmap &picture, const QFont &font)
{
    auto *content = new QHBoxLayout(button);
    content->setContentsMargins(12, 0, 12, 0);
    content->setSpacing(6);
    auto *badge = new QLabel(button);
    badge->setObjectName(button->objectName() + QStringLiteral("Badge"));
    badge->setPixmap(picture);
    auto *label = new QLabel(button);
    label->setObjectName(button->objectName() + QStringLiteral("Label"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // A click on the picture or the text must reach the button beneath, not stop at the label.
    for (QLabel *part : {badge, label})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addStretch(1);
    content->addWidget(badge);
    content->addWidget(label);
    content->addStretch(1);
    return label;
}

// U+2068 opens an isolate that takes its direction from the first strong character of text, and
// U+2069 closes it, so that what follows in the line stays outside.
QString isolated(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

QString leftToRightIn(const QWidget *view, const QString &text)
{
    // The language, not the view's direction: a page is built before it joins the window.
    return AppLang::of(view).isRightToLeft() ? keepLeftToRight(text) : text;
}

QToolButton *closeButton(const QString &objectName, const QString &accessibleName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(accessibleName);
    button->setFont(AppFonts::iconFont(20));
    button->setText(QString(QChar(0xe5cd)));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { color: #64748B; background: transparent; border: none; padding: 4px; }"
                                         "QToolButton:hover, QToolButton:focus { background: #F1F5F9; border-radius: 14px; }"));
    return button;
}

QToolButton *glyphButton(const QString &objectName, char16_t glyph, int pixelSize, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setFont(AppFonts::iconFont(pixelSize));
    b->setText(QString(QChar(glyph)));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The style rules begin with the box's own name, so they reach the frame and its field but not the
// buttons; prefix must therefore be usable in a "#name" selector. The corner radius 23 is half the
// height 46, which makes the ends round. The box owns the other three widgets, so deleting it ends
// all four pointers.
SearchField makeSearchField(const QString &prefix, QWidget *parent)
{
    constexpr char16_t kTuneIcon = 0xe429;
    SearchField f;
    f.box = new QFrame(parent);
    const QString boxName = prefix + QStringLiteral("SearchBox");
    f.box->setObjectName(boxName);
    f.box->setStyleSheet(QLatin1Char('#') + boxName
                         + QStringLiteral("{background:white;border:1px solid #E2E8F0;border-radius:23px;}#") + boxName
                         + QStringLiteral(" QLineEdit{border:none;background:transparent;padding:4px;}"));
    f.box->setFixedHeight(46);
    auto *row = new QHBoxLayout(f.box);
    row->setContentsMargins(12, 4, 6, 4);
    auto *glass = new QLabel(AppIcons::text(AppIcons::search), f.box);
    glass->setFont(AppFonts::iconFont(20));
    row->addWidget(glass);
    f.edit = new QLineEdit(f.box);
    f.edit->setObjectName(prefix + QStringLiteral("Search"));
    row->addWidget(f.edit, 1);
    f.clear = glyphButton(prefix + QStringLiteral("SearchClear"), AppIcons::close, 18, f.box);
    f.clear->hide();
    row->addWidget(f.clear);
    f.filter = glyphButton(prefix + QStringLiteral("FilterButton"), kTuneIcon, 18, f.box);
    f.filter->setFixedSize(34, 34);
    row->addWidget(f.filter);
    return f;
}

QPushButton *linkButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setProperty("vkRole", QStringLiteral("textButton"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

ElidedLabel *elidedLabel(const QString &objectName, QWidget *parent, int pixelSize, bool bold, int maxLines)
{
    auto *label = new ElidedLabel({}, parent);
    label->setObjectName(objectName);
    label->setMaxLines(maxLines);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    // Its room comes from the layout, not from the length of its text.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A narrower label may need more lines, so the layout has to ask for the height that goes with
    // the width.
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

QLabel *plainLabel(const QString &objectName, QWidget *parent, int pixelSize, bool bold)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    // With neither a size nor bold asked for, the font is left unset and the label keeps following
    // its parent's.
    if (pixelSize > 0 || bold) {
        QFont font = label->font();
        if (pixelSize > 0)
            font.setPixelSize(pixelSize);
        font.setBold(bold);
        label->setFont(font);
    }
    return label;
}

// Handles both Return and the keypad's Enter. A focused button counts only inside screen; a
// disabled one swallows the key without running mainAction. With an empty mainAction the key is
// still used up and the result is true. On false the event is untouched, so the caller can pass it
// on.
bool handleEnter(QWidget *screen, QKeyEvent *event, const std::function<void()> &mainAction)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    QWidget *focus = QApplication::focusWidget();
    if (auto *button = qobject_cast<QAbstractButton *>(focus); button && screen->isAncestorOf(button)) {
        if (button->isEnabled())
            button->click();
    } else if (mainAction) {
        mainAction();
    }
    event->accept();
    return true;
}

} // namespace vk
