#pragma once

class QWidget;

namespace vk {

class LedgerProvider;

// A measuring aid for benchmarks and host tests, off unless VK_FIRST_FRAME_REPORT names
// a file. Then one line is appended to it when the dashboard has drawn its first frame
// ("dashboard-frame <ns> <kB>") and one when it has first drawn the loaded ledger
// ("ledger-frame <ns> <kB>"): the steady clock in nanoseconds (CLOCK_MONOTONIC, shared
// by every process of the machine) and the resident memory at that moment. After that,
// each first complete frame of the dashboard drawn after the ledger holder announced a
// change adds "ledger-change-frame <ns> <kB>". With VK_UI_STALL_WATCH=1 as well, every
// key or mouse press starts a window (until the next press, at most 4 s) in which a 1 ms
// timer measures the UI thread; its end adds "ui-stall <press ns> <longest gap ns>".
void reportDashboardFrames(QWidget *dashboard, const LedgerProvider &ledger);

// The same for the window's first frame, whatever it shows ("window-frame <ns> <kB>");
// called once, before the window is shown.
void reportWindowFrame();

// After a frame drawn at once (QWidget::repaint): a line waiting for that frame is
// written now, not after the work queued before it.
void flushFrameReports();

} // namespace vk
