#include "app/utils/redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace vk {

namespace {

const QString kHidden = QStringLiteral("[redacted]");

// The secret as it appears inside a JSON string.
QString jsonEscaped(const QString &text)
{
    const QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // ["..."]: strip the brackets and quotes.
    return QString::fromUtf8(doc.mid(2, doc.size() - 4));
}

QJsonValue redactedValue(const QJsonValue &value, const QStringList &secrets)
{
    if (value.isString())
        return redactSecrets(value.toString(), secrets);
    if (value.isObject())
        return redactSecrets(value.toObject(), secrets);
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(redactedValue(item, secrets));
        return out;
    }
    return value;
}

} // namespace

QString redactSecrets(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        if (secret.size() < 4)
            continue; // too short to be a secret; replacing it would garble the line
        QString doubled = secret;
        doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
        // Longest forms first, so a shorter one never leaves part of a longer one behind.
        for (const QString &form : {jsonEscaped(doubled), jsonEscaped(secret), doubled, secret})
            if (!form.isEmpty())
                text.replace(form, kHidden);
    }
    // "password":"…" (JSON, escapes included), password='…' (SQL, quotes doubled), and a
    // self-describing verifier wherever it stands.
    static const QRegularExpression jsonField(QStringLiteral(R"(("password"\s*:\s*")((?:[^"\\]|\\.)*)("))"),
                                              QRegularExpression::CaseInsensitiveOption);
    // The same inside a JSON text that is itself a string (quotes escaped once).
    static const QRegularExpression nestedJsonField(QStringLiteral(R"((\\"password\\"\s*:\s*\\")(.*?)(\\"))"),
                                                    QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sqlField(QStringLiteral(R"((\bpassword`?\s*=\s*')((?:[^']|'')*)('))"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression verifier(QStringLiteral(R"(\$argon2(?:id|i|d)\$[^\s'"\\;)\]}]*)"));
    text.replace(jsonField, QStringLiteral("\\1") + kHidden + QStringLiteral("\\3"));
    text.replace(nestedJsonField, QStringLiteral("\\1") + kHidden + QStringLiteral("\\3"));
    text.replace(sqlField, QStringLiteral("\\1") + kHidden + QStringLiteral("\\3"));
    text.replace(verifier, kHidden);
    return text;
}

QJsonObject redactSecrets(const QJsonObject &object, const QStringList &secrets)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), redactedValue(it.value(), secrets));
    return out;
}

} // namespace vk
