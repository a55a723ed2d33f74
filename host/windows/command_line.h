#pragma once

#include <string>
#include <vector>

namespace vk::host {

// UTF-16 to UTF-8; no text, or one that is not valid UTF-16 (an unpaired surrogate),
// gives an empty text.
std::string WideToUtf8(const wchar_t *text);

// The process's arguments without the program path, each as UTF-8; one that cannot be
// converted keeps its place as an empty text.
std::vector<std::string> CommandLineArgumentsUtf8();

} // namespace vk::host
