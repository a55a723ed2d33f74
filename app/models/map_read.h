#pragma once

#include "app/utils/row_map.h"

#include <optional>

namespace vk::mapread {

// Lenient readers of a record map: a missing key and a null value are both missing;
// every value is read through its text form.
std::optional<QString> text(const RowMap &m, const QString &key);
// Parsed as a real and truncated toward zero: 12, "12" and "12.0" all give 12.
std::optional<qint64> id(const RowMap &m, const QString &key);
// A decimal integer: "12.0" does not parse.
std::optional<qint64> integer(const RowMap &m, const QString &key);
std::optional<double> real(const RowMap &m, const QString &key);

} // namespace vk::mapread
