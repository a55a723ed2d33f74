#pragma once

#include <QString>

namespace vk {

// The name of a file the program writes for sharing, printing or saving: the
// prefix, then the text with every character a file name may not hold (path
// separators, : * ? " < > | and control characters) replaced by "_", then the
// extension. The whole name is kept to at most kMaxShareFileNameBytes UTF-8 bytes
// by shortening the text at a character boundary, so the extension survives.
inline constexpr int kMaxShareFileNameBytes = 150;

QString shareFileName(const QString &prefix, const QString &text, const QString &extension);

// "Statement_" + the party's name + ".pdf", as every statement export names it.
QString statementFileName(const QString &partyName);

} // namespace vk
