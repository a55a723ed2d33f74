#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace vk {

class MainView;

// For tests that drive the real program from outside. With VK_UI_PROBE naming a file,
// the program keeps in that file what its window shows: the language and direction,
// the object names of the navigation stack, the focused control, the top page's title
// and which side its back arrow is on, the open dialog and the toast shown. A script follows it instead of reading pixels.
class UiProbe : public QObject {
    Q_OBJECT

public:
    // Does nothing unless the variable is set.
    static void installFromEnvironment(MainView *view);

    // The lines the probe writes for view.
    static QString describe(const MainView &view);

private:
    UiProbe(MainView *view, QString path);
    void write();

    QPointer<MainView> m_view;
    QString m_path;
    QString m_last;
    QTimer m_timer;
};

} // namespace vk
