#pragma once

#include "app/theme/app_colors.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace vk {

class ProgressRing;

// The button row of confirmation dialogs: cancel first in reading order (left in
// left-to-right languages, right in Arabic), then the coloured confirm button.
// While busy both buttons take no presses and the confirm button shows a ring.
class DialogActionRow : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // None: the interface text "cancel" in the current language.
        std::optional<QString> cancelLabel{};
        QString confirmLabel{};
        std::function<void()> onCancel{};
        std::function<void()> onConfirm{};
        QColor confirmColor = AppColors::color(AppColors::accent);
        bool busy = false;
    };

    explicit DialogActionRow(Options options, QWidget *parent = nullptr);

    bool isBusy() const { return m_options.busy; }
    void setBusy(bool busy);
    void setConfirmLabel(const QString &label);

    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }
    bool showsProgress() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    Options m_options;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    ProgressRing *m_ring = nullptr;
};

} // namespace vk
