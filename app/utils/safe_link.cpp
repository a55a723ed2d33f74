/*
 * Turns text or ready-made URLs into links of four schemes only: http, https, tel and mailto.
 * webLink parses strictly and needs a host, while phoneLink and mailLink put their input into the
 * path of a fresh URL and leave the verdict to safeLink. A refused link comes back as an empty
 * optional, so callers need no separate error path.
 */
#include "app/utils/safe_link.h"

#include <QRegularExpression>

namespace vk {

namespace {

// One address: no blanks, no second address, nothing a mail program reads as headers.
bool isOneAddress(const QString &text)
{
    static const QRegularExpression address(QStringLiteral(R"(^[^\s@?&#,;:<>()\[\]"\\/]+@[^\s@?&#,;:<>()\[\]"\\/]+$)"));
    return address.match(text).hasMatch();
}

// Digits with the usual separators, an optional leading plus, at least one digit.
bool isNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral(R"(^\+?[0-9 ().-]*[0-9][0-9 ().-]*$)"));
    return number.match(text).hasMatch();
}

} // namespace

std::optional<QUrl> webLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

std::optional<QUrl> phoneLink(const QString &number)
{
    // A plus counts only before the first kept character, and everything else but digits is
    // dropped: "+49 (30) 123" becomes "+4930123". A lone "+" gets this far, but isNumber refuses
    // it for want of a digit.
    QString digits;
    for (QChar c : number)
        if (c.isDigit() || (c == u'+' && digits.isEmpty()))
            digits.append(c);
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(digits);
    return safeLink(url);
}

std::optional<QUrl> mailLink(const QString &address)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address.trimmed());
    return safeLink(url);
}

std::optional<QUrl> safeLink(const QUrl &url)
{
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.host().isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    if (scheme != QLatin1String("tel") && scheme != QLatin1String("mailto"))
        return std::nullopt;
    // Header fields of a mailto link travel in the query, and neither tel nor mailto has a use for
    // a host, so either one refuses the whole link.
    if (url.hasQuery() || url.hasFragment() || !url.authority().isEmpty())
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    if (scheme == QLatin1String("tel") ? !isNumber(path) : !isOneAddress(path))
        return std::nullopt;
    return url;
}

} // namespace vk
