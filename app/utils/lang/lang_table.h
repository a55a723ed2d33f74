#pragma once

#include <QAnyStringView>
#include <QStringView>

namespace vk::lang {

// Column order of the compiled text table.
enum Language : int { En = 0, Bn = 1, Ar = 2, Hi = 3 };
inline constexpr int kLanguageCount = 4;

// Column of a language code ("en", "bn", "ar", "hi"), -1 for any other code.
int languageIndex(QStringView code);

// Keys in table order.
qsizetype keyCount();
QStringView keyAt(qsizetype row);
// Text of a row in a language column (rows and columns must be in range).
QStringView textAt(qsizetype row, int language);
// Row of a key, -1 when the table lacks it; constant time, no allocation.
qsizetype rowOf(QAnyStringView key);

} // namespace vk::lang
