/*
 * Reads the process's wide command line and gives its arguments as UTF-8. CommandLineArgumentsUtf8
 * splits the line and passes each argument through WideToUtf8.
 */
#include "host/windows/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace vk::host {

std::string WideToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    const int withTerminator
        = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator: "abc" gives 4, so 3 bytes are kept. A failed conversion
    // counts 0, giving -1, and ends as an empty text like an empty input.
    const int length = withTerminator - 1;
    if (length <= 0)
        return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text,
                                            static_cast<int>(std::wcslen(text)), utf8.data(),
                                            length, nullptr, nullptr);
    if (written != length)
        return {};
    return utf8;
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> utf8;
    for (int i = 1; i < count; ++i)
        utf8.push_back(WideToUtf8(arguments[i]));
    LocalFree(arguments);
    return utf8;
}

} // namespace vk::host
