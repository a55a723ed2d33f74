#include "host/linux/command_line.h"

#include <QByteArray>
#include <QString>

namespace vk::host {

std::vector<std::string> commandLineArgumentsUtf8(int argc, char **argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        const QByteArray bytes(argv[i]);
        // Invalid sequences decode to replacement characters, so they do not round-trip.
        const bool valid = QString::fromUtf8(bytes).toUtf8() == bytes;
        arguments.push_back(valid ? bytes.toStdString() : std::string());
    }
    return arguments;
}

} // namespace vk::host
