#pragma once

#include <QObject>
#include <QPointer>

class QApplication;
class QWidget;

namespace vk {

// Habits every control of the application keeps, whoever built it:
//   - Return and Enter press the focused push or tool button (space already does);
//   - a closed drop-down takes the mouse wheel only while it has the focus, otherwise
//     the wheel scrolls the page around it, so a page scrolled past it never changes it;
//   - a focused button or drop-down wears a dark ring that stands out against any of the
//     theme's fills, whatever its own style sheet says (a mouse click shows none).
// One filter on the application serves every control; installing it again does nothing.
class ControlHabits : public QObject {
    Q_OBJECT

public:
    static void install(QApplication &app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    void follow(QWidget *control);
    void place();

    QPointer<QWidget> m_control;
    QPointer<QWidget> m_ring;
};

} // namespace vk
