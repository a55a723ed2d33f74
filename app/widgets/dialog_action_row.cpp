/*
 * Builds a cancel and a confirm button of equal width and keeps their look in step with m_options.
 * The setters change m_options and then call refresh(), which derives labels, enabled state, ring
 * and minimum width from it; a language change takes the same path. Clicks reach the caller's
 * callbacks through lambdas that check the busy flag.
 */
#include "app/widgets/dialog_action_row.h"

#include "app/utils/app_tr.h"
#include "app/widgets/app_button.h"
#include "app/widgets/progress_ring.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

namespace vk {

namespace {

QString buttonSheet(const QColor &color)
{
    // The disabled fill is the same colour at 55 percent opacity, written with its alpha first:
    // white gives #8cffffff.
    QColor disabled = color;
    disabled.setAlphaF(0.55);
    return QStringLiteral("QPushButton { background: ") + color.name(QColor::HexRgb)
        + QStringLiteral("; color: white; font-weight: bold; }"
                         "QPushButton:disabled { background: ")
        + disabled.name(QColor::HexArgb) + QStringLiteral("; color: white; }");
}

} // namespace

DialogActionRow::DialogActionRow(Options options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_cancel = new AppButton(QString(), this);
    m_confirm = new AppButton(QString(), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    for (QPushButton *button : {m_cancel, m_confirm}) {
        // Equal widths whatever the labels: the layout shares by stretch alone.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Keeps Return pressed in another field of a dialog from triggering one of these buttons.
        button->setAutoDefault(false);
        row->addWidget(button, 1);
    }
    m_cancel->setStyleSheet(buttonSheet(AppColors::color(AppColors::slate)));
    m_confirm->setStyleSheet(buttonSheet(m_options.confirmColor));

    auto *ringLayout = new QHBoxLayout(m_confirm);
    ringLayout->setContentsMargins(0, 0, 0, 0);
    // A child of the confirm button, so it is centred over the place the label leaves empty while
    // busy.
    m_ring = new ProgressRing(Qt::white, 20, m_confirm);
    ringLayout->addWidget(m_ring, 0, Qt::AlignCenter);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // An unset callback is allowed; calling an empty std::function would throw.
        if (!m_options.busy && m_options.onCancel)
            m_options.onCancel();
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (!m_options.busy && m_options.onConfirm)
            m_options.onConfirm();
    });
    refresh();
}

void DialogActionRow::setBusy(bool busy)
{
    if (busy == m_options.busy)
        return;
    m_options.busy = busy;
    refresh();
}

void DialogActionRow::setConfirmLabel(const QString &label)
{
    m_options.confirmLabel = label;
    refresh();
}

bool DialogActionRow::showsProgress() const
{
    // isHidden() reports whether the ring itself was hidden, so the answer also holds while the
    // row is not on screen; isVisible() would then be false.
    return !m_ring->isHidden();
}

void DialogActionRow::refresh()
{
    // Looked up on each refresh, so the default label follows the current language, while a label
    // given by the caller stays as it is.
    const QString cancel = m_options.cancelLabel ? *m_options.cancelLabel
                                                 : appTr(this, QStringLiteral("cancel"));
    m_cancel->setLabel(cancel);
    m_confirm->setLabel(m_options.busy ? QString() : m_options.confirmLabel);
    // A busy button still tells assistive tools what it is doing.
    m_confirm->setAccessibleName(m_options.confirmLabel);
    m_cancel->setEnabled(!m_options.busy);
    m_confirm->setEnabled(!m_options.busy);
    m_ring->setVisible(m_options.busy);
    // The Ignored size policy keeps the buttons' hints out of the layout, so the row sets its own
    // minimum: a widest hint of 100 gives 2 * 100 + 12 = 212, and 300 would give 612, capped at
    // 480.
    const int widest = std::max(m_cancel->sizeHint().width(), m_confirm->sizeHint().width());
    setMinimumWidth(std::min(2 * widest + 12, 480));
}

void DialogActionRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace vk
