/*
 * Turns note text into a list of plain and linked pieces, renders that list as HTML, and opens or
 * copies a tapped piece. splitLinks starts with one plain piece and passes it through the web,
 * e-mail and phone rules, which share applyRule for the cutting. linkedHtml numbers its anchors by
 * piece index, so a tapped link has to be looked up in the same list that was rendered. openLink
 * asks linkUri for the URL and falls back to copyText when nothing opens.
 */
#include "app/screens/notes/note_links.h"

#include "app/theme/app_colors.h"
#include "app/utils/app_tr.h"
#include "app/widgets/app_toast.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"

#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

namespace vk {

namespace {

using Kind = LinkPiece::Kind;

LinkPiece plain(const QString &text)
{
    return LinkPiece{Kind::text, text, {}};
}

// Runs one rule over the plain pieces; make turns a match into its piece (or none to
// leave the matched text plain) and may give back a tail that stays plain text.
template <class Make>
QList<LinkPiece> applyRule(const QList<LinkPiece> &pieces, const QRegularExpression &pattern, Make make)
{
    QList<LinkPiece> out;
    for (const LinkPiece &piece : pieces) {
        if (piece.kind != Kind::text) {
            out.append(piece);
            continue;
        }
        QString rest = piece.shown;
        QString pending;
        while (!rest.isEmpty()) {
            const QRegularExpressionMatch m = pattern.match(rest);
            if (!m.hasMatch())
                break;
            QString tail;
            const std::optional<LinkPiece> made = make(m, tail);
            pending += rest.left(m.capturedStart());
            if (made) {
                if (!pending.isEmpty())
                    out.append(plain(pending));
                pending.clear();
                out.append(*made);
                // The tail goes to pending, not back to rest, so this rule does not scan it again.
                pending = tail;
            } else {
                pending += m.captured(0);
            }
            rest = rest.mid(m.capturedEnd());
        }
        pending += rest;
        if (!pending.isEmpty())
            out.append(plain(pending));
    }
    return out;
}

QList<LinkPiece> linkWeb(const QList<LinkPiece> &pieces)
{
    static const QRegularExpression pattern(QStringLiteral("(?:https?://|www\\.)\\S+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return applyRule(pieces, pattern, [](const QRegularExpressionMatch &m, QString &tail) -> std::optional<LinkPiece> {
        QString text = m.captured(0);
        // One final full stop is taken as the end of the sentence and handed back as plain text;
        // further dots before it stay in the link.
        if (text.endsWith(u'.')) {
            text.chop(1);
            tail = QStringLiteral(".");
        }
        if (text.isEmpty())
            return std::nullopt;
        const bool schemed = text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                             || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
        QString shown = text;
        if (shown.startsWith(QLatin1String("http://")))
            shown = shown.mid(7);
        else if (shown.startsWith(QLatin1String("https://")))
            shown = shown.mid(8);
        return LinkPiece{Kind::web, shown, schemed ? text : QStringLiteral("http://") + text};
    });
}

QList<LinkPiece> linkEmail(const QList<LinkPiece> &pieces)
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:mailto:)?([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,})"),
        QRegularExpression::CaseInsensitiveOption);
    return applyRule(pieces, pattern, [](const QRegularExpressionMatch &m, QString &) -> std::optional<LinkPiece> {
        // The shown text keeps a "mailto:" prefix if one was written; group 1 leaves it out, since
        // linkUri adds the scheme itself.
        return LinkPiece{Kind::email, m.captured(0), m.captured(1)};
    });
}

// Drops spaces, brackets and dashes: "+1 (555) 01-23" becomes "+15550123".
QString keepDialable(const QString &number)
{
    QString out;
    for (QChar c : number)
        if (c.isDigit() || c == u'+')
            out.append(c);
    return out;
}

} // namespace

QList<LinkPiece> linkPhoneNumbers(const QList<LinkPiece> &pieces)
{
    // Needs at least two digits, so "7" stays plain while "12" becomes a phone piece. A match
    // holds at most 30 characters after the plus; a run of 40 digits is cut into pieces of 30 and
    // 10.
    static const QRegularExpression pattern(QStringLiteral("\\+?\\d[\\d ()-]{0,28}\\d"));
    return applyRule(pieces, pattern, [](const QRegularExpressionMatch &m, QString &) -> std::optional<LinkPiece> {
        return LinkPiece{Kind::phone, m.captured(0), m.captured(0)};
    });
}

QList<LinkPiece> splitLinks(const QString &text)
{
    if (text.isEmpty())
        return {};
    // The innermost call runs first. Phone numbers come last so that digits inside a web or e-mail
    // address are not cut out of it.
    return linkPhoneNumbers(linkEmail(linkWeb({plain(text)})));
}

std::optional<QUrl> linkUri(const LinkPiece &piece)
{
    switch (piece.kind) {
    case Kind::web: {
        QString text = piece.address;
        // Pieces from linkWeb already carry a scheme, so this only affects a web piece built
        // elsewhere with a bare address.
        if (!text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            && !text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            text.prepend(QStringLiteral("https://"));
        const QUrl url(text, QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return std::nullopt;
        return url;
    }
    case Kind::email: {
        QUrl url;
        url.setScheme(QStringLiteral("mailto"));
        // Setting the path separately keeps the whole address in it; a "?" there is encoded and
        // does not start a query.
        url.setPath(piece.address);
        if (!url.isValid())
            return std::nullopt;
        return url;
    }
    case Kind::phone: {
        const QString number = keepDialable(piece.address);
        if (number.isEmpty())
            return std::nullopt;
        QUrl url;
        url.setScheme(QStringLiteral("tel"));
        url.setPath(number);
        return url;
    }
    case Kind::text:
        break;
    }
    return std::nullopt;
}

QString copyText(const LinkPiece &piece)
{
    return piece.kind == Kind::text ? piece.shown : piece.address;
}

QString linkedHtml(const QList<LinkPiece> &pieces)
{
    const QString accent = AppColors::color(AppColors::accent).name();
    QString html;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // Escaping comes before the line breaks are inserted, otherwise the <br> tags would be
        // escaped too.
        const QString escaped = pieces[i].shown.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
        if (pieces[i].kind == Kind::text)
            html += escaped;
        else
            html += QStringLiteral("<a href=\"#%1\" style=\"color:%2;font-weight:600;text-decoration:underline;\">%3</a>")
                        .arg(i)
                        .arg(accent, escaped);
    }
    return html;
}

QCoro::Task<void> openLink(QWidget *context, LinkPiece piece)
{
    // The widget may be destroyed while the launch is awaited, so it is only reached through this
    // pointer afterwards. The piece is taken by value for the same reason: it must live as long as
    // the coroutine.
    QPointer<QWidget> guard(context);
    if (const std::optional<QUrl> url = linkUri(piece)) {
        if (auto launcher = Platform::get<UrlLauncher>()) {
            bool opened = false;
            try {
                opened = co_await launcher->launch(*url, LaunchMode::ExternalApplication);
            } catch (const std::exception &) {
                opened = false;
            }
            if (opened)
                co_return;
        }
    }
    // Reached when there is no URL, no launcher, a refusal or an exception. The text is copied
    // even if the widget is gone; only the toast needs it.
    const QString text = copyText(piece);
    if (auto clipboard = Platform::get<Clipboard>())
        clipboard->setText(text);
    if (guard)
        AppToast::info(appTrStatic(guard, "copied_to_clipboard") + text, guard);
}

} // namespace vk
