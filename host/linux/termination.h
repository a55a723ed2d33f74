#pragma once

class QWidget;

namespace vk::host {

// SIGTERM, SIGINT and SIGHUP close the window as the user would, so the program
// ends through its normal shutdown.
void closeOnTermination(QWidget *window);

} // namespace vk::host
