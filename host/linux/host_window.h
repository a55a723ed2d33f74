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

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void reveal();
    void releaseEngine();
    void prefaultBackingStore();

    engine::Project m_project;
    std::unique_ptr<engine::ViewController> m_controller;
    bool m_quitWhenClosed = false;
    // Touches the pages of the window's backing store while the engine starts.
    std::jthread m_prefault;
};

} // namespace vk::host
