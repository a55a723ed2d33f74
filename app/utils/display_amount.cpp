/*
 * Joins a currency symbol and a number into one unbreakable piece of text, adding invisible
 * direction marks where right-to-left letters could reorder it.
 */
#include "app/utils/display_amount.h"

#include "app/utils/number_format.h"

namespace vk {

namespace {
constexpr QChar kNoBreakSpace(0x00A0);
constexpr QChar kLeftToRightMark(0x200E);
} // namespace

bool hasRightToLeftLetter(const QString &text)
{
    for (const QChar ch : text) {
        const QChar::Direction d = ch.direction();
        if (d == QChar::DirR || d == QChar::DirAL)
            return true;
    }
    return false;
}

QString displayAmount(const QString &symbol, const QString &number)
{
    const QString sign = symbol.trimmed();
    // A blank symbol gives the bare number, with no leading space.
    if (sign.isEmpty())
        return number;
    QString out = sign + kNoBreakSpace;
    if (hasRightToLeftLetter(sign))
        out += kLeftToRightMark;
    return out + number;
}

QString keepLeftToRight(const QString &text)
{
    // Without this, empty text would come back as two invisible marks.
    if (text.isEmpty())
        return text;
    return kLeftToRightMark + text + kLeftToRightMark;
}

QString displayAmount(const QString &symbol, double value)
{
    return displayAmount(symbol, formatFixed2(value));
}

} // namespace vk
