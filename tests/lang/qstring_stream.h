#pragma once

#include <QString>

#include <ostream>

// Lets test messages stream texts: `EXPECT_...(...) << key`.
inline std::ostream &operator<<(std::ostream &os, const QString &s)
{
    return os << s.toStdString();
}
