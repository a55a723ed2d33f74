#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QWidget;

namespace vk {

// Runs `start` once `window` has drawn its next frame, so work begun just as a page
// lands never competes with that page's first frame. Without a frame (a hidden
// window, a window gone) it runs after `fallback` at the latest. Nothing runs when
// `owner` goes first.
void runAfterNextFrame(QObject *owner, QWidget *window, std::function<void()> start,
                       std::chrono::milliseconds fallback);

} // namespace vk
