#pragma once

#include <QAnyStringView>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace vk {

// Keys may be given as literals ("save", u"save") or QStrings; no lookup allocates.
// Text of key for a view that shows it: the AppLang provided above the view (else
// the process-wide one), and the view is subscribed so that it gets a
// QEvent::LanguageChange whenever the language changes.
QString appTr(QObject *view, QAnyStringView key);
// The same text for code with no view to subscribe.
QString appTr(QAnyStringView key);

// One-time read, no subscription: handlers, dialogs, toasts, code after a wait.
QString appTrStatic(const QObject *context, QAnyStringView key);
QString appTrStatic(QAnyStringView key);

// The current-language text of an English failure sentence of the sign-in state
// or the reset-code service; unknown messages come back unchanged, none gives "".
QString authTr(const QObject *context, const std::optional<QString> &message);
QString authTr(const std::optional<QString> &message);

// Replaces the first occurrence of token (e.g. u"{name}") by value as plain text;
// no % or brace in value is ever read as a marker. Text without the token is unchanged.
QString fillPlaceholder(const QString &text, QStringView token, QStringView value);
// Several tokens at once, each at its first occurrence in text; inserted values
// are never searched again, so a value holding "{t}" stays as it is.
QString fillPlaceholders(const QString &text,
                         const QList<std::pair<QStringView, QString>> &values);

} // namespace vk
