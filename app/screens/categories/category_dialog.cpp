/*
 * Builds the overlay dialogs that add, rename and delete a category, and runs their writes as
 * coroutines on the ledger holder. A click, or Enter in the name field, starts save() or
 * confirm(), which first checks its in-progress flag and the signed-in owner, then waits for the
 * holder. Each dialog can be destroyed during that wait, so both coroutines look at a QPointer
 * before using a member again. A caught write error is logged and shown as a toast while the
 * dialog stays open for another try.
 */
#include "app/screens/categories/category_dialog.h"

#include "app/providers/ledger_provider.h"
#include "app/screens/shared/screen_kit.h"
#include "app/theme/app_colors.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/dialog_action_row.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/icon_glyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {
constexpr char16_t kCategoryIcon = 0xe574;
constexpr char16_t kLabelIcon = 0xe892;
const QString kTag = QStringLiteral("Categories");
} // namespace

// The presence of m_category picks the mode for the whole dialog: title, button label, starting
// text and, in save(), which write runs.
CategoryDialog::CategoryDialog(QWidget *context, LedgerScreenDeps deps, std::optional<CategoryModel> category)
    : OverlayDialog(context)
    , m_deps(deps)
    , m_category(std::move(category))
{
    setObjectName(QStringLiteral("categoryDialog"));
    QWidget *p = panel();
    auto *head = new QHBoxLayout;
    head->addWidget(new IconGlyph(kCategoryIcon, 22, AppColors::color(AppColors::accent), p));
    auto *title = new ElidedLabel(appTrStatic(this, m_category ? "edit_category" : "new_category"), p);
    title->setObjectName(QStringLiteral("categoryDialogTitle"));
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPixelSize(17);
    title->setFont(tf);
    head->addWidget(title, 1);
    m_close = closeButton(QStringLiteral("categoryDialogClose"), appTrStatic(this, "close"), p);
    m_close->setToolTip(m_close->accessibleName());
    connect(m_close, &QToolButton::clicked, this, [this] { dismiss(); });
    head->addWidget(m_close);
    contentLayout()->addLayout(head);

    auto *label = plainLabel(QStringLiteral("categoryNameLabel"), p);
    label->setText(appTrStatic(this, "category_name"));
    auto *fieldRow = new QHBoxLayout;
    fieldRow->addWidget(new IconGlyph(kLabelIcon, 20, AppColors::color(AppColors::slate), p));
    m_name = new QLineEdit(p);
    m_name->setObjectName(QStringLiteral("categoryNameField"));
    m_name->setPlaceholderText(QStringLiteral("e.g. Salary, Rent, General, Goods"));
    m_name->setAccessibleName(label->text());
    m_name->setText(m_category ? m_category->name : QString());
    label->setBuddy(m_name);
    fieldRow->addWidget(m_name, 1);
    contentLayout()->addWidget(label);
    contentLayout()->addLayout(fieldRow);
    contentLayout()->addWidget(new BannerAdWidget(BannerAdWidget::kStandardBanner, p));

    m_save = new BusyButton(QStringLiteral("categoryDialogSave"), p);
    const QString saveLabel = appTrStatic(this, m_category ? "update_category" : "add_category");
    m_save->setLabel(saveLabel);
    m_save->setAccessibleName(saveLabel);
    contentLayout()->addWidget(m_save);
    // The button and Enter both lead to save(). Its busy check makes a second trigger return while
    // the first write is still running.
    connect(m_save, &QPushButton::clicked, this, [this] { detach(save(), kTag); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { detach(save(), kTag); });

    setTabOrder(m_close, m_name);
    setTabOrder(m_name, m_save);
    // The zero timer moves the focus once control is back in the event loop, after this
    // constructor has finished. With the field as context object, the call is dropped if the field
    // is destroyed first.
    QTimer::singleShot(0, m_name, qOverload<>(&QWidget::setFocus));
}

QCoro::Task<void> CategoryDialog::save()
{
    // Outer spaces are not stored: "  Rent " is saved as "Rent", and a field holding only spaces
    // counts as empty.
    const QString name = m_name->text().trimmed();
    if (m_busy || name.isEmpty())
        co_return;
    // Checked before the busy state is set, so this early return leaves the button usable.
    const std::optional<qint64> owner = m_deps.ownerId();
    if (!owner) {
        AppToast::warning(appTrStatic(this, "sign_in_to_save"), this);
        co_return;
    }
    QPointer<CategoryDialog> self(this);
    m_busy = true;
    m_save->setBusy(true);
    LedgerProvider *ledger = m_deps.ledger;
    bool saved = false;
    try {
        // Built outside the co_await: g++ 12 destroys brace-made temporaries there twice.
        if (m_category) {
            // The change goes into a copy. m_category keeps the old name, so a retry after a
            // failed write starts from the same category.
            CategoryModel renamed = m_category->copyWith({.name = name});
            co_await ledger->updateCategory(std::move(renamed), *owner);
        } else {
            co_await ledger->addCategory(name, *owner);
        }
        saved = true;
    } catch (const std::exception &e) {
        // Uses no member, so it may run even when the dialog is already gone.
        diag(QStringLiteral("[Categories] Save failed: ") + QString::fromUtf8(e.what()));
    }
    // From here on members are used, which is only valid while the dialog exists.
    if (!self)
        co_return;
    // Reset before the result is looked at, so a failed save can be tried again.
    m_busy = false;
    m_save->setBusy(false);
    if (!saved) {
        AppToast::error(appTrStatic(this, "save_failed"), this);
        co_return;
    }
    accept(true);
}

DeleteCategoryDialog::DeleteCategoryDialog(QWidget *context, LedgerScreenDeps deps, CategoryModel category)
    : OverlayDialog(context)
    , m_deps(deps)
    , m_category(std::move(category))
{
    setObjectName(QStringLiteral("deleteCategoryDialog"));
    addTitle(appTrStatic(this, "delete_category_q"));
    addMessage(appTrStatic(this, "delete_category_msg"));
    // The row's callbacks hold a QPointer instead of a bare this, so one that runs after the
    // dialog is destroyed does nothing.
    QPointer<DeleteCategoryDialog> guard(this);
    m_row = new DialogActionRow({.confirmLabel = appTrStatic(this, "delete"),
                                 .onCancel = [guard] { if (guard) guard->accept(false); },
                                 .onConfirm = [guard] { if (guard) detach(guard->confirm(), kTag); },
                                 .confirmColor = AppColors::color(AppColors::error)},
                                panel());
    contentLayout()->addWidget(m_row);
}

QCoro::Task<void> DeleteCategoryDialog::confirm()
{
    if (m_deleting)
        co_return;
    const std::optional<qint64> owner = m_deps.ownerId();
    if (!owner) {
        AppToast::warning(appTrStatic(this, "sign_in_to_save"), this);
        // Unlike save(), a missing owner closes this dialog, with false as its result. There is no
        // typed text to keep.
        accept(false);
        co_return;
    }
    // Without an id there is nothing to ask the holder to delete, so the dialog reports success at
    // once. This check also makes the dereference of the id below valid.
    if (!m_category.id) {
        accept(true);
        co_return;
    }
    QPointer<DeleteCategoryDialog> self(this);
    m_deleting = true;
    LedgerProvider *ledger = m_deps.ledger;
    bool deleted = false;
    try {
        co_await ledger->deleteCategory(*m_category.id, *owner);
        deleted = true;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Categories] Delete failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // Cleared on failure too, otherwise the confirm button would do nothing on the next press.
    m_deleting = false;
    if (!deleted) {
        AppToast::error(appTrStatic(this, "delete_failed"), this);
        co_return;
    }
    accept(true);
}

} // namespace vk
