#pragma once

namespace vk::host {

// Gives the process a console of its own for its standard output and error; without
// one the program simply has no console output.
void AttachDebugConsole();

} // namespace vk::host
