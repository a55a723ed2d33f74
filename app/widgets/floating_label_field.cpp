/*
 * Builds a form field from a frameless line edit, an optional icon and a reveal button in one row,
 * with an error text below, and paints the outline and the label by hand. Whether the label rests
 * or floats is not stored but worked out from the editor's focus and text when asked. A change of
 * either leads to refresh(), which sets the hint and asks for a repaint; paintEvent() then takes
 * the label's place from labelRect(), and both must measure with the same labelFont(). The names
 * for assistive tools go their own way, through refreshNames().
 */
#include "app/widgets/floating_label_field.h"

#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/icon_glyph.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

FloatingLabelField::FloatingLabelField(const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
{
    setAttribute(Qt::WA_Hover);
    auto *outer = new QVBoxLayout(this);
    // The outline is painted; the row sits inside it, the error text below it.
    outer->setContentsMargins(0, kBoxTop, 0, 0);
    outer->setSpacing(4);

    // The editor and the reveal button are made inside the box: moved there later,
    // they would leave the focus chain out of order and Tab could not leave the field.
    auto *box = new QWidget(this);
    // Together with the top margin this puts the row exactly inside the outline that paintEvent()
    // draws from the same two constants.
    box->setFixedHeight(kBoxHeight);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(14, 0, 8, 0);
    row->setSpacing(8);
    m_icon = new IconGlyph(0, 20, AppColors::color(AppColors::slate), box);
    m_icon->hide();
    row->addWidget(m_icon);

    m_edit = new QLineEdit(box);
    m_edit->setObjectName(QStringLiteral("vkFieldEdit"));
    m_edit->setFrame(false);
    // The field draws its own outline; the global field style must not add one.
    m_edit->setStyleSheet(QStringLiteral(
        "QLineEdit#vkFieldEdit, QLineEdit#vkFieldEdit:focus { border: none; background: "
        "transparent; padding: 0px; }"));
    m_edit->setMinimumHeight(28);
    // Focus events go to the editor, not to this widget, so a filter is the way to learn of them.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);

    m_reveal = new QToolButton(box);
    m_reveal->setObjectName(QStringLiteral("vkFieldReveal"));
    m_reveal->setFont(AppFonts::iconFont(20));
    m_reveal->setCheckable(true);
    m_reveal->setCursor(Qt::PointingHandCursor);
    m_reveal->setStyleSheet(
        QStringLiteral("QToolButton { color: #64748B; border: none; background: transparent; }"));
    m_reveal->setText(AppIcons::text(AppIcons::visibility));
    m_reveal->hide();
    // The one place that keeps echo mode, eye icon and spoken name in step; setPasswordMode() also
    // comes through here when it unchecks the button.
    connect(m_reveal, &QToolButton::toggled, this, [this](bool shown) {
        m_edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_reveal->setText(AppIcons::text(shown ? AppIcons::visibilityOff : AppIcons::visibility));
        refreshNames();
    });
    row->addWidget(m_reveal);

    outer->addWidget(box);

    m_errorLabel = new ElidedLabel(QString(), this);
    m_errorLabel->setObjectName(QStringLiteral("vkFieldError"));
    QFont errorFont = m_errorLabel->font();
    errorFont.setPixelSize(12);
    m_errorLabel->setFont(errorFont);
    QPalette errorPalette = m_errorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, AppColors::color(AppColors::error));
    m_errorLabel->setPalette(errorPalette);
    m_errorLabel->setContentsMargins(14, 0, 14, 0);
    m_errorLabel->hide();
    outer->addWidget(m_errorLabel);

    setFocusPolicy(Qt::StrongFocus);
    // setFocus() on the field lands in the editor. OverlayDialog's Tab chain skips widgets with a
    // proxy, so the field is one stop there, not two.
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        refresh();
        Q_EMIT textChanged(text);
    });
    // Listen for Enter on the field's signal, not on lineEdit()'s: OverlayDialog looks for
    // listeners here, and finding none it also presses its confirm button.
    connect(m_edit, &QLineEdit::returnPressed, this, &FloatingLabelField::returnPressed);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
    refreshNames();
}

void FloatingLabelField::setLabel(const QString &label)
{
    m_label = label;
    refreshNames();
    update();
}

void FloatingLabelField::setHint(const QString &hint)
{
    m_hint = hint;
    refresh();
}

QString FloatingLabelField::text() const
{
    return m_edit->text();
}

void FloatingLabelField::setText(const QString &text)
{
    m_edit->setText(text);
}

// A non-empty error also turns the outline and the label to the error colour in paintEvent(); an
// empty one undoes it all. The error line changes the field's height, so the parent layout has to
// be told.
void FloatingLabelField::setErrorText(const QString &error)
{
    m_error = error;
    m_errorLabel->setText(error);
    m_errorLabel->setVisible(!error.isEmpty());
    m_edit->setAccessibleDescription(error);
    updateGeometry();
    update();
}

// A hidden icon takes no room in the row. Showing it moves the editor, and the resting label with
// it, from 14 px to 14 + 20 + 8 = 42 px in a left-to-right layout.
void FloatingLabelField::setLeadingIcon(char16_t codePoint)
{
    m_icon->setCodePoint(codePoint);
    m_icon->setVisible(codePoint != 0);
    update();
}

void FloatingLabelField::setPasswordMode(bool password)
{
    // Uncheck first: if the button was checked, its toggled handler sets the echo mode to
    // Password. Done after the last line, that would leave a plain field hidden.
    m_reveal->setChecked(false);
    m_reveal->setVisible(password);
    m_edit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
}

bool FloatingLabelField::isLabelFloating() const
{
    return m_edit->hasFocus() || !m_edit->text().isEmpty();
}

// The width is a fixed wish; the height comes from the layout: 8 + 56 = 64 without an error, plus
// 4 and the error text's height with one.
QSize FloatingLabelField::sizeHint() const
{
    return {240, QWidget::sizeHint().height()};
}

QSize FloatingLabelField::minimumSizeHint() const
{
    return {120, QWidget::minimumSizeHint().height()};
}

// The button's name says what a press would do, so it depends on the checked state as well as on
// the language; each change of label, state or language must call this.
void FloatingLabelField::refreshNames()
{
    m_edit->setAccessibleName(m_label);
    m_reveal->setAccessibleName(appTr(this, m_reveal->isChecked() ? "hide_password" : "show_password"));
}

void FloatingLabelField::refresh()
{
    // The hint would sit under the resting label: show it only once the label floats.
    m_edit->setPlaceholderText(isLabelFloating() ? m_hint : QString());
    update();
}

QFont FloatingLabelField::labelFont(bool floating) const
{
    QFont f = font();
    f.setPixelSize(floating ? 12 : 14);
    return f;
}

// The editor's part of the row (between the leading icon and the reveal button,
// mirrored in right-to-left layouts), in this widget's coordinates.
QRect FloatingLabelField::editorSpan() const
{
    // The editor is a child of the inner box, so its own geometry() would be relative to that box
    // and miss the top offset.
    return {m_edit->mapTo(this, QPoint(0, 0)), m_edit->size()};
}

QRect FloatingLabelField::labelRect() const
{
    if (m_label.isEmpty())
        return {};
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QFontMetrics metrics(labelFont(isLabelFloating()));
    if (!isLabelFloating()) {
        // Resting, the label stands where the text will: it never runs under the
        // icon or the reveal button, whichever side they are on.
        const QRect span = editorSpan();
        return {span.left(), kBoxTop, span.width(), kBoxHeight};
    }
    // Floating on the outline, it keeps clear of the reveal button's column too, as
    // the button spans the box's full height.
    int reserved = 40;
    // isHidden() rather than !isVisible(): before the window is shown no child is visible, yet the
    // button already has its place.
    if (!m_reveal->isHidden())
        reserved += m_reveal->width() + 8;
    const int available = std::max(0, width() - reserved);
    // The 2 spare pixels guard against eliding a label that just fits, and the 8 added below leave
    // 4 px on either side. In a 240 px field without the button, a label 50 px long gets 52, so
    // the area runs from 12 to 72.
    const int textWidth = std::min(metrics.horizontalAdvance(m_label), available) + 2;
    const int x = rtl ? width() - 12 - textWidth - 4 : 12;
    // Centred on the outline's top edge: a 14 px high line spans y 1 to 15 around 8. A line of 18
    // px or more would start above the widget and be cut.
    return {x, kBoxTop - metrics.height() / 2, textWidth + 8, metrics.height()};
}

void FloatingLabelField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = m_edit->hasFocus();
    const bool floating = isLabelFloating();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The label runs in the interface direction, whatever its first letter.
    const int textDirection = rtl ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;

    QColor outline = AppColors::color(focused ? AppColors::accent : AppColors::border);
    if (!m_error.isEmpty())
        outline = AppColors::color(AppColors::error);
    const qreal stroke = focused || !m_error.isEmpty() ? 2.0 : 1.0;
    // A pen is centred on its path, so the box shrinks by half the stroke on each side; otherwise
    // the outer half of the line would fall outside the widget.
    const QRectF box = QRectF(0, kBoxTop, width(), kBoxHeight)
                           .adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.setPen(QPen(outline, stroke));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(box, 12, 12);

    if (m_label.isEmpty())
        return;
    const QFont font = labelFont(floating);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    QColor color = AppColors::color(focused ? AppColors::accent : AppColors::slate);
    if (!m_error.isEmpty())
        color = AppColors::color(AppColors::error);
    const QRect area = labelRect();
    painter.setPen(color);
    if (floating) {
        // Wipes out the piece of outline behind the label, so it must come after the outline and
        // before the text.
        painter.fillRect(area, Qt::white);
        painter.drawText(area, int(Qt::AlignCenter) | textDirection,
                         metrics.elidedText(m_label, Qt::ElideRight, area.width() - 8));
    } else {
        painter.drawText(area,
                         int(Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft)) | textDirection,
                         metrics.elidedText(m_label, Qt::ElideRight, area.width()));
    }
}

bool FloatingLabelField::eventFilter(QObject *watched, QEvent *event)
{
    // Qt has already moved the focus when it sends these events, so hasFocus() in refresh() gives
    // the new state.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refresh();
    return QWidget::eventFilter(watched, event);
}

void FloatingLabelField::changeEvent(QEvent *event)
{
    // The font and the side are read afresh at each paint, so a repaint is enough.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        update();
    if (event->type() == QEvent::LanguageChange)
        refreshNames();
    QWidget::changeEvent(event);
}

} // namespace vk
