/*
 * Every typed reader here first goes through text() and then parses, so the stored type of a value
 * does not matter. A value that doesn't parse comes back as none, just like a missing one, and
 * callers cannot tell the two apart.
 */
#include "app/models/map_read.h"

#include "app/utils/number_format.h"

namespace vk::mapread {

std::optional<QString> text(const RowMap &m, const QString &key)
{
    const RowValue *v = m.find(key);
    return v ? v->textForm() : std::nullopt;
}

std::optional<qint64> id(const RowMap &m, const QString &key)
{
    const auto t = text(m, key);
    return t ? parseTruncatedInt(*t) : std::nullopt;
}

std::optional<qint64> integer(const RowMap &m, const QString &key)
{
    const auto t = text(m, key);
    return t ? parseDecimalInt(*t) : std::nullopt;
}

std::optional<double> real(const RowMap &m, const QString &key)
{
    const auto t = text(m, key);
    return t ? parseFiniteReal(*t) : std::nullopt;
}

} // namespace vk::mapread
