#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vk::engine {

// The engine's view: holds the app's root view and draws frames. A frame is drawn
// only once the app has shown a root view; while the view is hidden the frame is
// drawn off screen, so a host can wait for it before showing its window.
class View : public QWidget {
    Q_OBJECT
public:
    explicit View(QWidget *parent = nullptr);

    WId nativeWindow() { return winId(); }
    QWidget *rootView() const { return m_root; }
    void setRootView(QWidget *root);

    void setNextFrameCallback(std::function<void()> callback);
    void requestFrame();
    int framesDrawn() const { return m_frames; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawOffscreen();
    void frameDrawn();

    QPointer<QWidget> m_root;
    std::function<void()> m_nextFrame;
    bool m_offscreenPending = false;
    int m_frames = 0;
};

} // namespace vk::engine
