#pragma once

#include <QString>

#include <optional>

namespace vk {

// The system clipboard, for plain text.
class Clipboard {
public:
    static constexpr const char *kInterface = "vk.clipboard";
    virtual ~Clipboard() = default;
    virtual bool setText(const QString &text) = 0;
    virtual std::optional<QString> text() const = 0;
};

} // namespace vk
