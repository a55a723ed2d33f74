/*
 * An in-memory clipboard for tests that keeps what was last written, counts the successful writes
 * and can be told to refuse them.
 */
#pragma once

#include "platform/clipboard.h"

namespace vk::test {

class FakeClipboard : public Clipboard {
public:
    bool setText(const QString &text) override
    {
        if (failWrites)
            return false;
        m_text = text;
        ++writes;
        return true;
    }
    std::optional<QString> text() const override { return m_text; }
    bool setFiles(const QStringList &paths, const QString &text) override
    {
        // A refused write leaves the earlier text, files and count as they were.
        if (failWrites)
            return false;
        files = paths;
        m_text = text;
        ++writes;
        return true;
    }

    QStringList files;
    bool failWrites = false;
    int writes = 0;

private:
    // None until the first successful write, which differs from an empty text.
    std::optional<QString> m_text;
};

} // namespace vk::test
