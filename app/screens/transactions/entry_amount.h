#pragma once

#include <QString>

#include <optional>

namespace vk {

// The amount the editor writes for a typed text: a decimal number (optional sign,
// digits with an optional point, optional exponent), rounded half away from zero to
// whole cents on its decimal digits, so "12.345" is 12.35. None when the text does not
// read, is not finite, or the rounded amount is not above 0.00 or above the largest
// amount the ledger keeps.
std::optional<double> parseEntryAmount(const QString &text);

inline constexpr qint64 kMaxEntryCents = 99'999'999'999'999; // 999,999,999,999.99

// The amount field's text for a stored amount: the shortest decimal text that reads
// back as the same number, a whole amount with one decimal ("250.0").
QString entryAmountText(double amount);

} // namespace vk
