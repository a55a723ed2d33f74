/*
 * Asks for a category name in an overlay and adds it through the ledger. The constructor lays out
 * the header, the field and the button; both the button and Enter in the field start submit as a
 * detached coroutine. submit checks the input, marks the dialog busy, waits for the ledger, then
 * passes the new id to m_onAdded and closes with that id as the result.
 */
#include "app/screens/transactions/add_category_dialog.h"

#include "app/providers/ledger_provider.h"
#include "app/screens/transactions/ledger_widgets.h"
#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/icon_glyph.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vk {

namespace {
constexpr char16_t kCategoryIcon = 0xe574;
}

AddCategoryDialog::AddCategoryDialog(QWidget *context, LedgerScreenDeps deps, std::function<void(qint64)> onAdded)
    : OverlayDialog(context)
    , m_deps(deps)
    , m_onAdded(std::move(onAdded))
{
    setObjectName(QStringLiteral("addCategoryDialog"));
    QWidget *p = panel();
    auto *head = new QHBoxLayout;
    head->addWidget(new IconGlyph(kCategoryIcon, 22, AppColors::color(AppColors::accent), p));
    auto *title = new ElidedLabel(appTrStatic(this, "new_category"), p);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPixelSize(17);
    title->setFont(tf);
    head->addWidget(title, 1);
    m_close = slateIconButton(QStringLiteral("addCategoryClose"), AppIcons::close, 22, p);
    m_close->setToolTip(appTrStatic(this, "close"));
    m_close->setAccessibleName(m_close->toolTip());
    connect(m_close, &QToolButton::clicked, this, [this] { dismiss(); });
    head->addWidget(m_close);
    contentLayout()->addLayout(head);

    auto *label = new QLabel(appTrStatic(this, "category_name"), p);
    label->setTextFormat(Qt::PlainText);
    contentLayout()->addWidget(label);
    m_name = new QLineEdit(p);
    m_name->setObjectName(QStringLiteral("categoryNameField"));
    m_name->setPlaceholderText(QStringLiteral("e.g. Rent, Transport, Goods"));
    m_name->setAccessibleName(label->text());
    label->setBuddy(m_name);
    contentLayout()->addWidget(m_name);
    m_add = new AppButton(appTrStatic(this, "add_category"), p);
    m_add->setObjectName(QStringLiteral("addCategoryConfirm"));
    m_add->setAccessibleName(m_add->label());
    contentLayout()->addWidget(m_add);
    connect(m_add, &QPushButton::clicked, this, [this] { detach(submit(), QStringLiteral("Ledger")); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { detach(submit(), QStringLiteral("Ledger")); });
    // Focus waits for the event loop, by when the creator has had the chance to open the dialog.
    // With m_name as context, the call lapses if the field is deleted first.
    QTimer::singleShot(0, m_name, qOverload<>(&QWidget::setFocus));
}

QCoro::Task<void> AddCategoryDialog::submit()
{
    // Enter in the field still gets here while the button is disabled, so this flag is what stops
    // a second add of the same name.
    if (m_busy)
        co_return;
    QPointer<AddCategoryDialog> self = this;
    // Trimmed first, so a name made of spaces counts as blank.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        dismiss();
        co_return;
    }
    const std::optional<qint64> owner = m_deps.ownerId();
    if (!owner) {
        AppToast::error(appTrStatic(this, "entry_no_user"), this);
        co_return;
    }
    // Set after the early exits, which therefore have nothing to reset.
    m_busy = true;
    m_add->setEnabled(false);
    LedgerProvider *ledger = m_deps.ledger;
    std::optional<qint64> id;
    try {
        id = co_await ledger->addCategory(name, *owner);
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Ledger] Category add failed: ") + QString::fromUtf8(e.what()));
    }
    // The dialog may have been deleted during the wait; its members must not be touched before
    // this test.
    if (!self)
        co_return;
    m_busy = false;
    m_add->setEnabled(true);
    // An empty id covers both an exception and an add that returned no id.
    if (!id) {
        AppToast::error(appTrStatic(this, "entry_save_fail"), this);
        co_return;
    }
    if (m_onAdded)
        m_onAdded(*id);
    // The callback is outside code and may have deleted the dialog, hence the second test.
    if (self)
        accept(QVariant(*id));
}

} // namespace vk
