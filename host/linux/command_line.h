#pragma once

#include <string>
#include <vector>

namespace vk::host {

// The program's arguments without its path, as UTF-8; an argument that is not
// valid UTF-8 keeps its place as an empty text.
std::vector<std::string> commandLineArgumentsUtf8(int argc, char **argv);

} // namespace vk::host
