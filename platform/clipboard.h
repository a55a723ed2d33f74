#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vk {

// The system clipboard, for plain text.
class Clipboard {
public:
    static constexpr const char *kInterface = "vk.clipboard";
    virtual ~Clipboard() = default;
    virtual bool setText(const QString &text) = 0;
    virtual std::optional<QString> text() const = 0;
    // Files to paste into a file manager or a chat; a text field pastes `text`.
    // False where the clipboard takes no files.
    virtual bool setFiles(const QStringList &paths, const QString &text)
    {
        (void)paths;
        (void)text;
        return false;
    }
};

} // namespace vk
