#pragma once

#include <QString>

#include <optional>

namespace vk {

// Fixed-point text with exactly two decimals at the nearest hundredth of the real
// value, ties away from zero (0.125 -> "0.13", -0.125 -> "-0.13", 2.675 -> "2.67",
// since 2.675 is stored just below the tie). C locale always.
QString formatFixed2(double value);

// Parses a real number in the C locale (surrounding blanks allowed); none for text
// that is not a finite number ("nan" and "inf" included).
std::optional<double> parseFiniteReal(const QString &text);

// Parses a decimal integer (optional sign, surrounding blanks allowed); "12.0" is none.
std::optional<qint64> parseDecimalInt(const QString &text);

// Parses a real (parseFiniteReal) and truncates it toward zero, as record ids are read:
// "12", "12.0" and "12.9" give 12; none beyond the 64-bit range.
std::optional<qint64> parseTruncatedInt(const QString &text);

} // namespace vk
