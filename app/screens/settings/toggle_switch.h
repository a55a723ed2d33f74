#pragma once

#include <QAbstractButton>

namespace vk {

// An on/off switch whose state the screen sets: a click or Space only asks for the
// other state (toggleRequested), so a change that needs a check or a write shows only
// once it went through.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(const QString &objectName, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {44, 26}; }

Q_SIGNALS:
    void toggleRequested(bool on);

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vk
