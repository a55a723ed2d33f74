#pragma once

#include "app/screens/admin/admin_common.h"
#include "app/widgets/overlay_dialog.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace vk {

class ApiClient;
class DialogActionRow;

// The editor of one settings section. It answers true when every write of its save
// succeeded (also when nothing had changed), false when one failed, and none when
// closed without saving. Only fields the administrator changed are written.
class AdminSectionDialog : public OverlayDialog {
    Q_OBJECT

public:
    AdminSectionDialog(QWidget *context, const AdminSection &section, AdminSettings settings, ApiClient &api);

    // The service-account field: never filled with the stored document.
    QLineEdit *serviceAccountField() const { return m_serviceAccount; }
    bool removesServiceAccount() const { return m_removeServiceAccount; }

    static QCoro::Task<void> _save(QPointer<AdminSectionDialog> self);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Editor {
        AdminField field;
        QLineEdit *text = nullptr;
        QCheckBox *toggle = nullptr;
        QComboBox *choice = nullptr;
        QLabel *badge = nullptr;
        QString initialText{};
        bool initialOn = false;
        int initialIndex = 0;
    };
    // A field's value as it would be saved, and whether the administrator changed it.
    struct Pending {
        AdminField field;
        QString value{};
        bool changed = false;
    };

    QWidget *statusRow(Editor &editor, QWidget *parent);
    void showBadge(const Editor &editor);
    void refreshServiceAccountState();
    QList<Pending> pendingValues() const;

    AdminSection m_section;
    AdminSettings m_settings;
    ApiClient *m_api;
    QList<Editor> m_editors;
    QLineEdit *m_serviceAccount = nullptr;
    QLabel *m_serviceAccountState = nullptr;
    QAbstractButton *m_removeButton = nullptr;
    bool m_removeServiceAccount = false;
    // What a save that stopped early already wrote: a second Update does not repeat it.
    QMap<QString, QString> m_written;
    DialogActionRow *m_actions = nullptr;
};

} // namespace vk
