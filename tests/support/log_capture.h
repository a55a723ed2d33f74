#pragma once

#include <QString>
#include <QStringList>

namespace vk::test {

// Captures the diagnostic lines written while it lives; nests safely.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &line) const { return lines().contains(line); }
    // Lines that start with the given text.
    QStringList startingWith(const QString &prefix) const;
    void clear();

private:
    LogCapture *m_outer;
};

} // namespace vk::test
