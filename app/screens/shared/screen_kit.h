#pragma once

#include <QPushButton>
#include <QString>

#include <functional>

class QKeyEvent;
class QLabel;
class QWidget;

namespace vk {

class ProgressRing;

// A full-width raised button that shows a small white ring in place of its text while
// busy (and takes no presses then).
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    explicit BusyButton(const QString &objectName, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    bool showsProgress() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_label;
    bool m_busy = false;
    ProgressRing *m_ring = nullptr;
};

// A flat button in the accent colour (links of a screen).
QPushButton *linkButton(const QString &objectName, QWidget *parent);
// A label for texts that may come from users or servers: never read as rich text.
QLabel *plainLabel(const QString &objectName, QWidget *parent, int pixelSize = 0, bool bold = false);

// Enter on a screen: a focused button is pressed, anything else runs the screen's main
// action. True when the key was Enter.
bool handleEnter(QWidget *screen, QKeyEvent *event, const std::function<void()> &mainAction);

} // namespace vk
