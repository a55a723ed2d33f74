#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vk {

// The one check for links a server or an administrator supplies: each opens only in
// the form its use needs, so a value can never start another kind of program or add
// mail headers (an attachment, a copy to someone else).

// A web page or a picture: http or https with a host.
std::optional<QUrl> webLink(const QString &text);

// A telephone link built from a number: its digits, a leading plus kept; none without a digit.
std::optional<QUrl> phoneLink(const QString &number);

// An e-mail link built from one address; none for anything else (header fields included).
std::optional<QUrl> mailLink(const QString &address);

// A link given whole: a web link as above, `tel:` with a number, or `mailto:` with one
// address and no header fields; none for any other.
std::optional<QUrl> safeLink(const QUrl &url);

} // namespace vk
