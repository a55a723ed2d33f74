#include "app/widgets/floating_label_field.h"

#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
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

    auto *row = new QHBoxLayout;
    row->setContentsMargins(14, 0, 8, 0);
    row->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFont(AppFonts::iconFont(20));
    m_icon->setTextFormat(Qt::PlainText);
    m_icon->setStyleSheet(QStringLiteral("color: #64748B; background: transparent;"));
    m_icon->hide();
    row->addWidget(m_icon);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("vkFieldEdit"));
    m_edit->setFrame(false);
    // The field draws its own outline; the global field style must not add one.
    m_edit->setStyleSheet(QStringLiteral(
        "QLineEdit#vkFieldEdit, QLineEdit#vkFieldEdit:focus { border: none; background: "
        "transparent; padding: 0px; }"));
    m_edit->setMinimumHeight(28);
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);

    m_reveal = new QToolButton(this);
    m_reveal->setFont(AppFonts::iconFont(20));
    m_reveal->setCheckable(true);
    m_reveal->setCursor(Qt::PointingHandCursor);
    m_reveal->setStyleSheet(
        QStringLiteral("QToolButton { color: #64748B; border: none; background: transparent; }"));
    m_reveal->setText(AppIcons::text(AppIcons::visibility));
    m_reveal->hide();
    connect(m_reveal, &QToolButton::toggled, this, [this](bool shown) {
        m_edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_reveal->setText(AppIcons::text(shown ? AppIcons::visibilityOff : AppIcons::visibility));
    });
    row->addWidget(m_reveal);

    auto *box = new QWidget(this);
    box->setFixedHeight(kBoxHeight);
    box->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    box->setLayout(row);
    outer->addWidget(box);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #EF4444; font-size: 12px; padding: 0px 14px;"));
    m_errorLabel->hide();
    outer->addWidget(m_errorLabel);

    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        refresh();
        Q_EMIT textChanged(text);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, &FloatingLabelField::returnPressed);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

void FloatingLabelField::setLabel(const QString &label)
{
    m_label = label;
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

void FloatingLabelField::setErrorText(const QString &error)
{
    m_error = error;
    m_errorLabel->setText(error);
    m_errorLabel->setVisible(!error.isEmpty());
    updateGeometry();
    update();
}

void FloatingLabelField::setLeadingIcon(char16_t codePoint)
{
    m_icon->setText(codePoint ? AppIcons::text(codePoint) : QString());
    m_icon->setVisible(codePoint != 0);
    update();
}

void FloatingLabelField::setPasswordMode(bool password)
{
    m_reveal->setChecked(false);
    m_reveal->setVisible(password);
    m_edit->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
}

bool FloatingLabelField::isLabelFloating() const
{
    return m_edit->hasFocus() || !m_edit->text().isEmpty();
}

QSize FloatingLabelField::sizeHint() const
{
    return {240, QWidget::sizeHint().height()};
}

QSize FloatingLabelField::minimumSizeHint() const
{
    return {120, QWidget::minimumSizeHint().height()};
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

int FloatingLabelField::leadingInset() const
{
    return m_icon->isVisible() ? 14 + 20 + 8 : 14;
}

void FloatingLabelField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = m_edit->hasFocus();
    const bool floating = isLabelFloating();
    const bool rtl = layoutDirection() == Qt::RightToLeft;

    QColor outline = AppColors::color(focused ? AppColors::accent : AppColors::border);
    if (!m_error.isEmpty())
        outline = AppColors::color(AppColors::error);
    const qreal stroke = focused || !m_error.isEmpty() ? 2.0 : 1.0;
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
    if (floating) {
        const int available = std::max(0, width() - 40);
        const int natural = metrics.horizontalAdvance(m_label);
        const QString shown = natural <= available
                                  ? m_label
                                  : metrics.elidedText(m_label, Qt::ElideRight, available);
        const int textWidth = std::min(natural, available) + 2;
        const int x = rtl ? width() - 12 - textWidth - 4 : 12;
        const QRect gap(x, kBoxTop - metrics.height() / 2, textWidth + 8, metrics.height());
        painter.fillRect(gap, Qt::white);
        painter.setPen(color);
        painter.drawText(gap, Qt::AlignCenter, shown);
    } else {
        const int inset = leadingInset();
        const QRect area(rtl ? 8 : inset, kBoxTop, width() - inset - 8, kBoxHeight);
        painter.setPen(color);
        painter.drawText(area, int(Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft)),
                         metrics.elidedText(m_label, Qt::ElideRight, area.width()));
    }
}

bool FloatingLabelField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refresh();
    return QWidget::eventFilter(watched, event);
}

void FloatingLabelField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace vk
