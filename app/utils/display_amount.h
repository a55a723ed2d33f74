#pragma once

#include <QString>

namespace vk {

// An amount as every screen shows it: the currency symbol, a no-break space (the
// symbol never wraps apart from its number) and the number with two decimals.
// After a right-to-left symbol (﷼ د.إ د.ك ؋) a left-to-right mark keeps the
// digits from being read as part of the Arabic run, which would swap symbol and
// number in a left-to-right line. Not for the texts of outgoing messages, whose
// wording is fixed.
QString displayAmount(const QString &symbol, double value);
// The same with the number already written (e.g. "1500.00").
QString displayAmount(const QString &symbol, const QString &number);

// A left-to-right datum (phone number, e-mail address, code) marked so it stays in
// its own order inside a right-to-left line: multi-line labels run in the interface
// direction, where "+971 50 000 0000" would otherwise show its groups reversed.
QString keepLeftToRight(const QString &text);

// True when the text holds a right-to-left letter (Arabic, Hebrew, ...).
bool hasRightToLeftLetter(const QString &text);

} // namespace vk
