#pragma once

#include "app/screens/transactions/ledger_screen_deps.h"
#include "app/widgets/overlay_dialog.h"

#include <functional>

class QLineEdit;
class QToolButton;

namespace vk {

class AppButton;

// The editor's quick new-category dialog. A blank name closes it with no change; a
// name is added (repeats allowed) and onAdded gets the new id. A failed add keeps the
// dialog open with an error toast.
class AddCategoryDialog : public OverlayDialog {
    Q_OBJECT
public:
    AddCategoryDialog(QWidget *context, LedgerScreenDeps deps, std::function<void(qint64)> onAdded);

    QLineEdit *nameField() const { return m_name; }
    AppButton *addButton() const { return m_add; }

    QCoro::Task<void> submit();

private:
    LedgerScreenDeps m_deps;
    std::function<void(qint64)> m_onAdded;
    QLineEdit *m_name = nullptr;
    QToolButton *m_close = nullptr;
    AppButton *m_add = nullptr;
    bool m_busy = false;
};

} // namespace vk
