/*
 * Builds a file name from a fixed prefix and extension around free text, which is cleaned and cut
 * to the bytes left over. Work goes by whole code points, so a cut never splits a character.
 */
#include "app/utils/share_file_name.h"

namespace vk {

namespace {

bool forbiddenInFileName(char32_t c)
{
    switch (c) {
    case U'\\': case U'/': case U':': case U'*': case U'?':
    case U'"': case U'<': case U'>': case U'|':
        return true;
    default:
        return c < 0x20 || (c >= 0x7F && c <= 0x9F);
    }
}

int utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

QString shareFileName(const QString &prefix, const QString &text, const QString &extension)
{
    const int fixedBytes = int(prefix.toUtf8().size() + extension.toUtf8().size());
    // For a statement, 150 less 10 for "Statement_" and 4 for ".pdf" leaves 136 bytes.
    int budget = kMaxShareFileNameBytes - fixedBytes;
    QString cleaned;
    cleaned.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (forbiddenInFileName(c) || (c >= 0xD800 && c <= 0xDFFF))
            c = U'_';
        // Charged after the replacement, so a forbidden character costs the one byte of "_".
        budget -= utf8Length(c);
        if (budget < 0)
            break;
        cleaned.append(QString::fromUcs4(&c, 1));
    }
    return prefix + cleaned + extension;
}

QString statementFileName(const QString &partyName)
{
    return shareFileName(QStringLiteral("Statement_"), partyName, QStringLiteral(".pdf"));
}

} // namespace vk
