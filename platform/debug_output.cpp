#include "platform/debug_output.h"

#include <QLoggingCategory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

Q_LOGGING_CATEGORY(vkDiag, "vk.diag")

namespace vk {

void writeDebugLine(const QString &line)
{
    qCInfo(vkDiag).noquote() << line;
#ifdef Q_OS_WIN
    OutputDebugStringW(reinterpret_cast<const wchar_t *>((line + QLatin1Char('\n')).utf16()));
#endif
}

} // namespace vk
