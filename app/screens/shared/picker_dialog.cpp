/*
 * Builds a dialog that lists choices, narrows them as the user types and answers with the value of
 * the row picked. The search text goes through refill() to the caller's rows function, and each
 * row that comes back becomes one model item whose roles hold what is drawn, spoken or answered.
 * The delegate paints from those roles and pickRow() answers from them. The rows are rebuilt
 * whenever the text changes, so a row number holds only until then.
 */
#include "app/screens/shared/picker_dialog.h"

#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/shared_handlers.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/icon_glyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {

// Numbered from above Qt::UserRole so that none meets a role of Qt's own. The title has none here:
// it is the item's Qt::DisplayRole.
enum Role { chipRole = Qt::UserRole + 1, subtitleRole, valueRole, selectedRole, tagRole, tagMutedRole };
constexpr int kRowHeight = 60;

// Paints the whole row without the base class, so hover and focus show only because paint() looks
// for them in the option's state.
class PickerRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {0, kRowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view uses one painter for many rows; without the restore() at the end, this row's
        // pen, brush and font could carry over to the next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        const bool selected = index.data(selectedRole).toBool();
        const QColor accent = AppColors::color(AppColors::accent);
        if (selected)
            painter->fillRect(r, QColor(0xEE, 0xF2, 0xFF));
        else if (option.state & (QStyle::State_HasFocus | QStyle::State_MouseOver))
            painter->fillRect(r, QColor(0xF8, 0xFA, 0xFC));

        const Qt::LayoutDirection dir = option.direction;
        // The positions below are worked out for a left-to-right row and mirrored here when the
        // row runs right to left. In a row from x 0 to 299, a chip at 12 to 55 lands at 244 to
        // 287.
        auto visual = [&](QRect logical) { return QStyle::visualRect(dir, r, logical); };

        QFont chipFont = option.font;
        chipFont.setBold(true);
        chipFont.setPixelSize(13);
        const QString chip = index.data(chipRole).toString();
        // Short chips share one width so that their titles line up: text 20 px wide would need 36
        // and gets 44, while text 40 px wide gets 56 and moves its title 12 px further in.
        const int chipWidth = std::max(44, QFontMetrics(chipFont).horizontalAdvance(chip) + 16);
        const QRect chipRect = visual(QRect(r.left() + 12, r.top() + (r.height() - 30) / 2, chipWidth, 30));
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xE0, 0xE7, 0xFF));
        painter->drawRoundedRect(chipRect, 8, 8);
        painter->setPen(accent);
        painter->setFont(chipFont);
        // A dial code or a symbol such as "A$" keeps its own order in a right-to-left row.
        painter->drawText(chipRect, Qt::AlignCenter, leftToRightIn(option.widget, chip));

        const int textLeft = r.left() + 12 + chipWidth + 12;
        // The room kept free at the end of the row, which a tag then adds to. A selected row keeps
        // 36 for the check mark; with a tag 50 px wide that grows to 36 + 50 + 8 = 94, and the
        // title and subtitle are cut short before it.
        int checkRoom = selected ? 36 : 12;
        const QString tag = index.data(tagRole).toString();
        if (!tag.isEmpty()) {
            QFont tagFont = option.font;
            tagFont.setBold(true);
            tagFont.setPixelSize(11);
            const int tagWidth = QFontMetrics(tagFont).horizontalAdvance(tag) + 14;
            const QRect tagRect = visual(QRect(r.right() - checkRoom - tagWidth, r.top() + (r.height() - 20) / 2, tagWidth, 20));
            const bool muted = index.data(tagMutedRole).toBool();
            painter->setPen(Qt::NoPen);
            painter->setBrush(muted ? QColor(0xF1, 0xF5, 0xF9) : QColor(0xEE, 0xF2, 0xFF));
            painter->drawRoundedRect(tagRect, 8, 8);
            painter->setPen(muted ? AppColors::color(AppColors::slate) : accent);
            painter->setFont(tagFont);
            painter->drawText(tagRect, Qt::AlignCenter, tag);
            checkRoom += tagWidth + 8;
        }
        const QRect titleRect = visual(QRect(textLeft, r.top() + 10, r.right() - textLeft - checkRoom, 20));
        const QRect subRect = visual(QRect(textLeft, r.top() + 31, r.right() - textLeft - checkRoom, 18));
        QFont titleFont = option.font;
        titleFont.setBold(true);
        titleFont.setPixelSize(14);
        painter->setFont(titleFont);
        painter->setPen(AppColors::color(AppColors::darkSlate));
        // Leading: the painter of a right-to-left view puts it on the right, next to the chip.
        const int align = int(Qt::AlignVCenter) | int(Qt::AlignLeading);
        painter->drawText(titleRect, align,
                          QFontMetrics(titleFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width()));
        QFont subFont = option.font;
        subFont.setPixelSize(12);
        painter->setFont(subFont);
        painter->setPen(AppColors::color(AppColors::slate));
        painter->drawText(subRect, align,
                          QFontMetrics(subFont).elidedText(index.data(subtitleRole).toString(), Qt::ElideRight, subRect.width()));
        if (selected) {
            painter->setFont(AppFonts::iconFont(20));
            painter->setPen(accent);
            painter->drawText(visual(QRect(r.right() - 32, r.top(), 24, r.height())), Qt::AlignCenter, QString(QChar(0xe5ca)));
        }
        // No line under the last row: three rows get two dividers.
        if (index.row() + 1 < index.model()->rowCount())
            paintPickerDivider(*painter, r);
        painter->restore();
    }
};

} // namespace

PickerDialog::PickerDialog(QWidget *context, Options options)
    : OverlayDialog(context)
    , m_options(std::move(options))
{
    setAccessibleName(m_options.title);
    auto *layout = contentLayout();
    auto *header = new QHBoxLayout;
    header->addWidget(new IconGlyph(m_options.icon, 22, AppColors::color(AppColors::accent), this));
    ElidedLabel *title = elidedLabel(QStringLiteral("pickerTitle"), this, 17, true);
    title->setText(m_options.title);
    header->addWidget(title, 1);
    QToolButton *close = closeButton(QStringLiteral("pickerCloseButton"), appTrStatic(context, "close"), this);
    connect(close, &QToolButton::clicked, this, &OverlayDialog::dismiss);
    header->addWidget(close);
    layout->addLayout(header);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("pickerSearch"));
    m_search->setPlaceholderText(m_options.searchHint);
    m_search->setAccessibleName(m_options.searchHint);
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);

    m_model = new QStandardItemModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("pickerList"));
    m_list->setAccessibleName(m_options.title);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PickerRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list and the empty text ask for the same least height, 520 - 160 = 360 or six rows, so
    // that swapping them in refill() does not shrink the dialog.
    m_list->setMinimumHeight(kMaxHeight - 160);
    layout->addWidget(m_list, 1);
    m_empty = plainLabel(QStringLiteral("pickerEmpty"), this, 14);
    m_empty->setText(m_options.emptyText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setProperty("vkRole", QStringLiteral("muted"));
    m_empty->setMinimumHeight(kMaxHeight - 160);
    layout->addWidget(m_empty, 1);

    connect(m_search, &QLineEdit::textChanged, this, &PickerDialog::refill);
    connect(m_list, &QListView::activated, this, [this](const QModelIndex &i) { pickRow(i.row()); });
    // A click need not count as activation, as some platforms wait for a double click; hence both
    // signals.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &i) { pickRow(i.row()); });
    // Enter in the search field picks the first row shown.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        if (rowCount() > 0)
            pickRow(m_list->currentIndex().isValid() ? m_list->currentIndex().row() : 0);
    });
    // Fills the list for the empty search. It needs the search field, the model, the list and the
    // empty label, so it comes after all four are made.
    refill();
    m_search->setFocus();
}

// Asks the caller for the rows anew and replaces them all. m_options.rows must be set, since
// calling an empty std::function throws.
void PickerDialog::refill()
{
    // Deletes the old items and with them the view's current row, so that Enter in the search
    // field falls back to row 0.
    m_model->clear();
    const QList<PickerRow> rows = m_options.rows(m_search->text().trimmed().toLower());
    for (const PickerRow &row : rows) {
        auto *item = new QStandardItem(row.title);
        item->setData(row.chip, chipRole);
        item->setData(row.subtitle, subtitleRole);
        item->setData(row.value, valueRole);
        item->setData(row.selected, selectedRole);
        item->setData(row.tag, tagRole);
        item->setData(row.tagMuted, tagMutedRole);
        // The chip too: a dial-code row is known by its code ("+880").
        QString spoken = row.chip.isEmpty() ? row.title : row.chip + QStringLiteral(", ") + row.title;
        spoken += QStringLiteral(", ") + row.subtitle;
        if (!row.tag.isEmpty())
            spoken += QStringLiteral(", ") + row.tag;
        // For chip "A$", title "Dollar", subtitle "AUD" and tag "Primary" this reads "A$, Dollar,
        // AUD, Primary".
        item->setData(spoken, Qt::AccessibleTextRole);
        // The model owns the item from here.
        m_model->appendRow(item);
    }
    m_list->setVisible(!rows.isEmpty());
    m_empty->setVisible(rows.isEmpty());
}

int PickerDialog::rowCount() const
{
    return m_model->rowCount();
}

// The row must lie in 0 to rowCount() - 1, here and in the two getters below: item() gives null
// for any other.
QString PickerDialog::rowTitle(int row) const
{
    return m_model->item(row)->text();
}

QString PickerDialog::rowSubtitle(int row) const
{
    return m_model->item(row)->data(subtitleRole).toString();
}

QString PickerDialog::rowTag(int row) const
{
    return m_model->item(row)->data(tagRole).toString();
}

// A row outside the list is ignored and the dialog stays open.
void PickerDialog::pickRow(int row)
{
    if (row >= 0 && row < m_model->rowCount())
        accept(m_model->item(row)->data(valueRole));
}

} // namespace vk
