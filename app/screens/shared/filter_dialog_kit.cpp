/*
 * Builds the common parts of filter dialogs: header, labelled choice, period block and the reset
 * and apply buttons. Each add function appends its widgets to the dialog's content layout, so the
 * order of the calls is the order on screen. It returns a small struct of pointers to widgets that
 * the panel owns, directly or through a child. The texts start empty; retranslate() fills them and
 * can be called again after a language change.
 */
#include "app/screens/shared/filter_dialog_kit.h"

#include "app/screens/transactions/ledger_widgets.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/widgets/app_button.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/named_combo_box.h"
#include "app/widgets/overlay_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

// A value that the box does not hold selects the first entry, so a filled box is not left without
// a selection.
void selectData(QComboBox *box, const QVariant &value)
{
    const int i = box->findData(value);
    box->setCurrentIndex(i < 0 ? 0 : i);
}

FilterHeader addFilterHeader(OverlayDialog *dialog, const QString &titleName, const QString &closeName)
{
    QWidget *p = dialog->panel();
    FilterHeader h;
    auto *row = new QHBoxLayout;
    h.title = new ElidedLabel({}, p);
    h.title->setObjectName(titleName);
    QFont tf = h.title->font();
    tf.setBold(true);
    tf.setPixelSize(18);
    h.title->setFont(tf);
    // The stretch gives the title the free width and pushes the close button to the end of the
    // row.
    row->addWidget(h.title, 1);
    h.close = slateIconButton(closeName, AppIcons::close, 22, p);
    row->addWidget(h.close);
    dialog->contentLayout()->addLayout(row);
    return h;
}

void FilterHeader::retranslate(const QObject *context, const char *titleKey) const
{
    title->setText(appTrStatic(context, titleKey));
    close->setToolTip(appTrStatic(context, "close"));
    close->setAccessibleName(close->toolTip());
}

FilterField addFilterField(OverlayDialog *dialog, const QString &labelName, const QString &boxName)
{
    QWidget *p = dialog->panel();
    FilterField f;
    f.label = new QLabel(p);
    f.label->setObjectName(labelName);
    // Plain text keeps Qt from reading a translation as rich text.
    f.label->setTextFormat(Qt::PlainText);
    f.box = new NamedComboBox(p);
    f.box->setObjectName(boxName);
    f.label->setBuddy(f.box);
    dialog->contentLayout()->addWidget(f.label);
    dialog->contentLayout()->addWidget(f.box);
    return f;
}

void FilterField::retranslate(const QObject *context, const char *labelKey) const
{
    label->setText(appTrStatic(context, labelKey));
    box->setAccessibleName(label->text());
}

// onPickEnd gets true for the start button and false for the end button. It must not be empty,
// because calling an empty std::function throws.
PeriodBlock addPeriodBlock(OverlayDialog *dialog, const PeriodNames &names, std::function<void(bool from)> onPickEnd)
{
    PeriodBlock b;
    b.field = addFilterField(dialog, names.label, names.choice);
    b.range = new QWidget(dialog->panel());
    auto *row = new QHBoxLayout(b.range);
    row->setContentsMargins(0, 0, 0, 0);
    b.from = new AppButton({}, b.range);
    b.from->setObjectName(names.from);
    b.to = new AppButton({}, b.range);
    b.to->setObjectName(names.to);
    row->addWidget(b.from);
    row->addWidget(b.to);
    dialog->contentLayout()->addWidget(b.range);
    // Each connection keeps its own copy of the callback and ends when the dialog is destroyed.
    QObject::connect(b.from, &QPushButton::clicked, dialog, [onPickEnd] { onPickEnd(true); });
    QObject::connect(b.to, &QPushButton::clicked, dialog, [onPickEnd] { onPickEnd(false); });
    return b;
}

void PeriodBlock::retranslate(const QObject *context, const char *labelKey, const int (&periods)[4]) const
{
    field.retranslate(context, labelKey);
    QComboBox *box = field.box;
    // Clearing drops the selection and refilling lands on the first entry, so show() has to run
    // afterwards to bring the chosen period back.
    box->clear();
    // The order must match the caller's periods array: periods[0] becomes the data of the all-time
    // entry and periods[3] that of the custom range.
    const char *keys[] = {"all_time", "today", "this_month", "custom_range"};
    for (int i = 0; i < 4; ++i)
        box->addItem(appTrStatic(context, keys[i]), periods[i]);
}

// custom alone decides whether the two date buttons are visible; it is not derived from period, so
// the caller must keep the two in step.
void PeriodBlock::show(int period, bool custom, const End &fromEnd, const End &toEnd) const
{
    // Emits the box's change signal when the index differs, so a handler connected to it may run
    // during this call.
    selectData(field.box, period);
    range->setVisible(custom);
    from->setLabel(fromEnd.label);
    from->setAccessibleName(fromEnd.accessibleName);
    to->setLabel(toEnd.label);
    to->setAccessibleName(toEnd.accessibleName);
}

FilterButtons addFilterButtons(OverlayDialog *dialog, const QString &resetName, const QString &applyName)
{
    QWidget *p = dialog->panel();
    FilterButtons b;
    auto *row = new QHBoxLayout;
    b.reset = new AppButton({}, p);
    b.reset->setObjectName(resetName);
    b.reset->setStyleSheet(QStringLiteral("background: #64748B; color: white; border-radius: 8px; padding: 8px;"));
    b.apply = new AppButton({}, p);
    b.apply->setObjectName(applyName);
    b.apply->setStyleSheet(QStringLiteral("background: #6366F1; color: white; border-radius: 8px; padding: 8px;"));
    row->addWidget(b.reset);
    row->addWidget(b.apply);
    dialog->contentLayout()->addLayout(row);
    return b;
}

// The accessible names are copied from the labels, so the labels have to be set first.
void FilterButtons::retranslate(const QObject *context) const
{
    reset->setLabel(appTrStatic(context, "reset"));
    reset->setAccessibleName(reset->label());
    apply->setLabel(appTrStatic(context, "apply"));
    apply->setAccessibleName(apply->label());
}

} // namespace vk
