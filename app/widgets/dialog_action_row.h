#pragma once

#include "app/theme/app_colors.h"
#include "app/widgets/app_button.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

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

    AppButton *cancelButton() const { return m_cancel; }
    AppButton *confirmButton() const { return m_confirm; }
    bool showsProgress() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    Options m_options;
    AppButton *m_cancel = nullptr;
    AppButton *m_confirm = nullptr;
    ProgressRing *m_ring = nullptr;
};

} // namespace vk
