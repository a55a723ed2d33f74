#include "app/screens/transactions/entry_amount.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace vk {

std::optional<double> parseEntryAmount(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch m = pattern.match(trimmed);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value) || m.captured(1) == QLatin1String("-"))
        return std::nullopt;
    // Too large to keep, however it rounds; also keeps the digit work below small.
    if (value >= double(kMaxEntryCents) / 100.0 + 1.0)
        return std::nullopt;

    // Round on the decimal digits as typed, not on the nearest binary value.
    QString digits = m.captured(2) + m.captured(3);
    qint64 point = m.captured(2).size();
    if (!m.captured(4).isEmpty()) {
        bool expOk = false;
        const qint64 exponent = m.captured(4).toLongLong(&expOk);
        if (!expOk)
            return std::nullopt; // an exponent this long is far beyond any amount
        point += exponent;
    }
    qint64 firstNonZero = 0;
    while (firstNonZero < digits.size() && digits.at(firstNonZero) == u'0')
        ++firstNonZero;
    if (firstNonZero == digits.size())
        return std::nullopt; // zero
    // Cents are the digits up to two places after the point; the next one rounds.
    const qint64 centsEnd = point + 2;
    if (centsEnd < firstNonZero)
        return std::nullopt; // below half a cent
    qint64 cents = 0;
    for (qint64 i = firstNonZero; i < centsEnd; ++i) {
        const int d = i < digits.size() ? digits.at(i).digitValue() : 0;
        cents = cents * 10 + d;
        if (cents > kMaxEntryCents)
            return std::nullopt;
    }
    if (centsEnd >= 0 && centsEnd < digits.size() && digits.at(centsEnd).digitValue() >= 5)
        ++cents;
    if (cents <= 0 || cents > kMaxEntryCents)
        return std::nullopt;
    return double(cents) / 100.0;
}

QString entryAmountText(double amount)
{
    QString text = QString::number(amount, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace vk
