#pragma once

#include "app/utils/row_map.h"
#include "app/widgets/overlay_dialog.h"

class QComboBox;
class QLineEdit;

namespace vk {

// The edit dialog of one server user. Answers `save` (the name checked) or `remove`;
// none when closed. Stored roles and statuses the editor does not offer stay as an
// entry of their own, so saving without touching them keeps them.
class AdminUserDialog : public OverlayDialog {
    Q_OBJECT

public:
    enum Answer { save = 1, remove = 2 };

    AdminUserDialog(QWidget *context, const RowMap &row);

    static const QStringList &roles();
    static const QStringList &statuses();

    // The columns the administrator changed, after `id`; only `id` when none changed.
    RowMap changedColumns() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void trySave();

    RowMap m_row;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_mobile = nullptr;
    QLineEdit *m_address = nullptr;
    QComboBox *m_role = nullptr;
    QComboBox *m_status = nullptr;
};

} // namespace vk
