#pragma once

#include "app/models/category_model.h"
#include "app/screens/transactions/ledger_screen_deps.h"
#include "app/widgets/overlay_dialog.h"

#include <optional>

class QLineEdit;
class QToolButton;

namespace vk {

class BusyButton;
class DialogActionRow;

// Adds a category, or renames the given one. A blank name does nothing; repeated
// names are allowed. The dialog closes once the holder has stored the name; a failed
// write, or nobody signed in, keeps it open with the name as typed and a toast.
class CategoryDialog : public OverlayDialog {
    Q_OBJECT
public:
    CategoryDialog(QWidget *context, LedgerScreenDeps deps, std::optional<CategoryModel> category = std::nullopt);

    QLineEdit *nameField() const { return m_name; }
    BusyButton *saveButton() const { return m_save; }
    bool isBusy() const { return m_busy; }

    QCoro::Task<void> save();

private:
    LedgerScreenDeps m_deps;
    std::optional<CategoryModel> m_category;
    QToolButton *m_close = nullptr;
    QLineEdit *m_name = nullptr;
    BusyButton *m_save = nullptr;
    bool m_busy = false;
};

// Asks before deleting a category; the confirm button deletes it and closes the
// dialog. A failed delete keeps the question open with an error toast.
class DeleteCategoryDialog : public OverlayDialog {
    Q_OBJECT
public:
    DeleteCategoryDialog(QWidget *context, LedgerScreenDeps deps, CategoryModel category);

    DialogActionRow *actionRow() const { return m_row; }

    QCoro::Task<void> confirm();

private:
    LedgerScreenDeps m_deps;
    CategoryModel m_category;
    DialogActionRow *m_row = nullptr;
    bool m_deleting = false;
};

} // namespace vk
