/*
 * Looks up interface texts by key and puts values into them. Every lookup goes through the
 * function pointer g_texts, which starts with an English table lookup and can be exchanged by
 * setLanguageTexts(). authTr() maps English sign-in messages to keys, first as whole sentences and
 * then by prefix, and sends the key the same way. The pointer is neither atomic nor locked, so it
 * must not be exchanged while another thread looks up a text.
 */
#include "app/utils/app_tr.h"

#include "app/utils/lang/lang_table.h"
#include "app/utils/language_texts.h"

#include <algorithm>
#include <array>

namespace vk {

namespace {

// Both views point into string literals, so entries own nothing and the tables can be constexpr.
struct SentenceKey {
    QStringView sentence;
    QStringView key;
};

// English sentences of the sign-in state and the reset-code service.
constexpr std::array kSentences{
    SentenceKey{u"This account has been deactivated. Please contact support.", u"account_deactivated"},
    SentenceKey{u"Incorrect password.", u"incorrect_password"},
    SentenceKey{u"Invalid email or password.", u"invalid_credentials"},
    SentenceKey{u"Internet connection required for initial signup.", u"need_internet_signup"},
    SentenceKey{u"An account with this email already exists on this device.", u"email_exists_device"},
    SentenceKey{u"An account with this email already exists.", u"email_exists"},
    SentenceKey{u"Server registration failed. Please try again.", u"reg_fail"},
    SentenceKey{u"Internet connection required for Google Sign-In.", u"need_internet_google"},
    SentenceKey{u"No account found with this email.", u"no_account_email"},
    SentenceKey{u"No Internet Connection", u"no_internet"},
    SentenceKey{u"Please enter a valid email address.", u"otp_email"},
    SentenceKey{u"Email service is not configured. Please contact support.", u"smtp_missing"},
    SentenceKey{u"Failed to send email. Check connection and try again.", u"send_fail_retry"},
    SentenceKey{u"No code was requested. Please tap Resend.", u"otp_not_requested"},
    SentenceKey{u"Code expired. Please request a new one.", u"otp_expired"},
    SentenceKey{u"Incorrect code. Please try again.", u"otp_wrong"},
    SentenceKey{u"Invalid code data. Please request a new one.", u"otp_invalid"},
};

// Tried in this order; the first prefix the message starts with wins.
constexpr std::array kPrefixes{
    SentenceKey{u"Login error:", u"login_failed"},
    SentenceKey{u"Registration error:", u"reg_failed"},
    SentenceKey{u"Google Sign-In failed:", u"google_failed"},
    SentenceKey{u"Password reset failed:", u"pw_reset_fail"},
    SentenceKey{u"Email script error", u"smtp_error"},
};

// 0x2013 and 0x2014 are the en dash and the em dash.
bool isDetailLead(QChar c)
{
    return c == u':' || c == u'-' || c == QChar(0x2013) || c == QChar(0x2014) || c.isSpace();
}

// Until the language holder hands in its texts: English, as it starts.
QString englishText(const QObject *, QObject *, QAnyStringView key)
{
    // A key that has no row comes back as its own text, so a missing entry shows up on screen as
    // the key.
    const qsizetype row = lang::rowOf(key);
    if (row < 0)
        return key.toString();
    const QStringView text = lang::textAt(row, lang::En);
    // Wraps the table's characters without copying them, so they must stay in place for as long as
    // a returned string is in use.
    return QString::fromRawData(text.data(), text.size());
}

// Set at compile time, so a lookup made during another file's static initialisation already finds
// a valid function.
constinit LanguageTexts g_texts = &englishText;

} // namespace

void setLanguageTexts(LanguageTexts texts)
{
    // Null restores the English lookup, which keeps the pointer callable without a check.
    g_texts = texts ? texts : &englishText;
}

QString appTr(QObject *view, QAnyStringView key)
{
    // The view is passed as both objects; the appTrStatic forms pass null for the second.
    return g_texts(view, view, key);
}

QString appTr(QAnyStringView key)
{
    return g_texts(nullptr, nullptr, key);
}

QString appTrStatic(const QObject *context, QAnyStringView key)
{
    return g_texts(context, nullptr, key);
}

QString appTrStatic(QAnyStringView key)
{
    return g_texts(nullptr, nullptr, key);
}

QString authTr(const QObject *context, const std::optional<QString> &message)
{
    if (!message || message->isEmpty())
        return QString();
    const auto tr = [context](QStringView key) { return g_texts(context, nullptr, key); };
    const QString &text = *message;

    // The comparison is exact, including case and the final full stop, so a reworded message falls
    // through to the prefixes.
    for (const auto &s : kSentences) {
        if (text == s.sentence)
            return tr(s.key);
    }
    for (const auto &p : kPrefixes) {
        if (!text.startsWith(p.sentence))
            continue;
        // For "Login error: - timeout" the rest is trimmed to "- timeout", the loop below skips
        // the dash and the space (lead = 2), and "timeout" remains.
        QStringView detail = QStringView(text).mid(p.sentence.size()).trimmed();
        qsizetype lead = 0;
        while (lead < detail.size() && isDetailLead(detail[lead]))
            ++lead;
        detail = detail.mid(lead);

        const QString translated = tr(p.key);
        // A translation with "{d}" decides where the detail goes, and an empty detail simply
        // removes the token. Without it the detail follows after a space.
        if (translated.contains(u"{d}"))
            return fillPlaceholder(translated, u"{d}", detail);
        if (!detail.isEmpty())
            return translated + u' ' + detail;
        return translated;
    }
    // An unrecognised message is shown as it came rather than hidden.
    return text;
}

QString authTr(const std::optional<QString> &message)
{
    return authTr(nullptr, message);
}

QString fillPlaceholder(const QString &text, QStringView token, QStringView value)
{
    // An empty token counts as not found, since indexOf would report a match at 0. Only the first
    // occurrence is replaced.
    const qsizetype at = token.isEmpty() ? -1 : text.indexOf(token);
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size() - token.size() + value.size());
    out.append(QStringView(text).left(at));
    out.append(value);
    out.append(QStringView(text).mid(at + token.size()));
    return out;
}

// With "{a} owes {b}", a = "{b}" and b = "5", the result is "{b} owes 5": the inserted "{b}" stays
// as it is. Each pair replaces only the first occurrence of its token.
QString fillPlaceholders(const QString &text,
                         const QList<std::pair<QStringView, QString>> &values)
{
    struct Hit {
        qsizetype at;
        qsizetype length;
        const QString *value;
    };
    // Positions are found in the original text only, so inserted values are
    // never searched again; overlapping tokens keep the earlier one.
    QList<Hit> hits;
    for (const auto &[token, value] : values) {
        if (token.isEmpty())
            continue;
        const qsizetype at = text.indexOf(token);
        // The pointer refers into the caller's list, which outlives hits.
        if (at >= 0)
            hits.append({at, token.size(), &value});
    }
    // The order of hits at the same position is unspecified, so no token should begin with another
    // one.
    std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.at < b.at; });

    QString out;
    qsizetype from = 0;
    for (const Hit &h : std::as_const(hits)) {
        // With tokens "ab" and "bc" in "abc", the first hit moves from to 2 and the second, at 1,
        // is dropped; the "c" is copied as plain text.
        if (h.at < from)
            continue;
        out.append(QStringView(text).mid(from, h.at - from));
        out.append(*h.value);
        from = h.at + h.length;
    }
    out.append(QStringView(text).mid(from));
    return out;
}

} // namespace vk
