/*
 * Converts between numbers and text independently of the system locale, through std::to_chars and
 * std::from_chars. The formatter settles rounding ties itself; the parsers trim the text and
 * accept it only if the whole of it is a number.
 */
#include "app/utils/number_format.h"

#include <charconv>
#include <cmath>

namespace vk {

QString formatFixed2(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0.00");
    const double scaled = value * 100.0;
    // An exact tie only when the product is exact and ends in .5; everything else
    // is correctly rounded by to_chars from the exact binary value.
    const double err = std::fma(value, 100.0, -scaled);
    // The largest double has 309 digits before the point; sign, point and decimals make 313
    // characters, so the buffer suffices.
    char buf[400];
    std::to_chars_result res;
    // For 0.125, scaled is exactly 12.5 and err is 0, so away is 13 and the text "0.13". For
    // 2.675, scaled rounds to 267.5 but err is not 0, which exposes the false tie.
    if (err == 0.0 && std::fabs(scaled - std::trunc(scaled)) == 0.5) {
        const double away = std::trunc(scaled) + (scaled < 0 ? -1.0 : 1.0);
        res = std::to_chars(buf, buf + sizeof buf, away / 100.0, std::chars_format::fixed, 2);
    } else {
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    }
    QString s = QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
    // Small negatives such as -0.001 round to "-0.00"; the sign is dropped.
    if (s == QLatin1String("-0.00"))
        s = QStringLiteral("0.00");
    return s;
}

std::optional<double> parseFiniteReal(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty())
        return std::nullopt;
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // from_chars accepts a leading minus but no plus.
    if (*begin == '+')
        ++begin;
    double v = 0;
    const auto res = std::from_chars(begin, end, v);
    if (res.ec != std::errc() || res.ptr != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<qint64> parseDecimalInt(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty())
        return std::nullopt;
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    if (*begin == '+')
        ++begin;
    qint64 v = 0;
    const auto res = std::from_chars(begin, end, v);
    if (res.ec != std::errc() || res.ptr != end)
        return std::nullopt;
    return v;
}

std::optional<qint64> parseTruncatedInt(const QString &text)
{
    const auto r = parseFiniteReal(text);
    // A cast beyond the qint64 range, which ends near 9.22e18, would be undefined behaviour.
    if (!r || std::fabs(*r) >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(*r));
}

} // namespace vk
