#pragma once

#include <QtGlobal>

class QApplication;

namespace vk::engine {

// The process's one widget application, made on first call. Answers null (with an
// "[Engine] " line for a missing display) when the process already has a Qt
// application object that cannot show widgets, or when no display can be reached.
QApplication *ensureApplication();

// Runs the application's event loop until it is told to end; answers its exit code.
int runEventLoop();

// The DPI of a monitor (96 at a scale of 1). The handle is the system's monitor
// handle on Windows and a QScreen pointer elsewhere; 0 means the primary screen.
int monitorDpi(quintptr monitor);

// Brings the engine's output streams in line after the process's standard output
// and error were reopened (a console attached late).
void resyncOutputStreams();

} // namespace vk::engine
