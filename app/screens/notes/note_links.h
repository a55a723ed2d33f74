#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

namespace vk {

// One piece of a note's text: plain text, or something that opens elsewhere.
struct LinkPiece {
    enum class Kind { text, web, email, phone };
    Kind kind = Kind::text;
    QString shown;   // what the reader sees
    QString address; // web: link address; e-mail: the address; phone: the number as written
    bool operator==(const LinkPiece &) const = default;
};

// Splits text into pieces: web addresses first, then e-mail addresses, then phone
// numbers, each rule seeing only the plain text the earlier ones left.
QList<LinkPiece> splitLinks(const QString &text);

// Phone numbers inside the plain pieces become phone pieces.
QList<LinkPiece> linkPhoneNumbers(const QList<LinkPiece> &pieces);

// The link a piece opens, or none. Only http, https, mailto and tel come out: text in
// a note is never trusted to name another scheme.
std::optional<QUrl> linkUri(const LinkPiece &piece);

// The text copied when a piece cannot be opened.
QString copyText(const LinkPiece &piece);

// The pieces as rich text for a label: plain text escaped, links as anchors "#n"
// (n the piece's index) in the accent colour, semi-bold and underlined.
QString linkedHtml(const QList<LinkPiece> &pieces);

// Opens a tapped piece through the URL launcher; when there is no link or the launcher
// does not take it, copies its text and says so in a toast over context.
QCoro::Task<void> openLink(QWidget *context, LinkPiece piece);

} // namespace vk
