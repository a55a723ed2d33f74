#pragma once

#include "engine/project.h"
#include "engine/view_controller.h"

#include <QPoint>
#include <QSize>
#include <QWidget>

#include <memory>
#include <thread>

namespace vk::host {

// The main window: its content is the engine's view. It opens hidden and shows
// itself with the engine's first frame; closing it shuts the engine down.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(engine::Project project, QWidget *parent = nullptr);
    ~HostWindow() override;

    // Origin and size in logical pixels. False when the engine or its view could not
    // be made; the window then never shows.
    bool open(const QString &title, QPoint origin, QSize size);
    void setQuitWhenClosed(bool quit) { m_quitWhenClosed = quit; }

    engine::ViewController *viewController() const { return m_controller.get(); }
    // Why the last open failed ("" when it did not).
    QString failure() const { return m_failure; }

    // Restores, raises and activates the window; before its first frame it is left to
    // come up as it would.
    void bringToFront();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void reveal();
    void releaseEngine();
    void prefaultBackingStore();

    engine::Project m_project;
    std::unique_ptr<engine::ViewController> m_controller;
    bool m_quitWhenClosed = false;
    bool m_revealed = false;
    QString m_failure;
    // Touches the pages of the window's backing store while the engine starts.
    std::jthread m_prefault;
};

} // namespace vk::host
