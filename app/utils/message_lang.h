#pragma once

#include <QCoroTask>
#include <QString>
#include <Qt>

#include <optional>

namespace vk {

class PreferenceStore;

// Language of the texts that leave the app (payment reminder, its balance
// sentence, statement labels); separate from the interface language.
class MessageLang {
public:
    MessageLang() = delete;

    // The current message language; "en" until load(). Read it directly; change it
    // only through setLang(). Any value other than "bn", "ar", "hi" writes English.
    static inline QString _cached = QStringLiteral("en");

    // Reads "payment_msg_lang" into _cached as stored (not checked against the
    // four codes); absent or unreadable gives "en". The store defaults to the
    // process-wide one.
    static QCoro::Task<> load();
    static QCoro::Task<> load(PreferenceStore &store);
    // Unsupported codes do nothing. Otherwise _cached changes at once, then the
    // code is saved (a store failure is ignored). Nobody is notified.
    static QCoro::Task<> setLang(QString code);
    static QCoro::Task<> setLang(QString code, PreferenceStore &store);

    // "*<title>*\n<party word>: <party name>\n\n<balance line>".
    static QString paymentMessage(const QString &amount, const QString &partyName, double balance);
    // Receive sentence above 0, settled at 0, -0 or NaN (no amount), owe sentence
    // below 0; lang defaults to _cached.
    static QString balanceLine(const QString &amount, double balance,
                               const std::optional<QString> &lang = std::nullopt);
    // A statement label; keys outside the label table come back unchanged.
    static QString label(const QString &key);
};

class NativePdfSupport {
public:
    NativePdfSupport() = delete;
    // Right to left for "ar" exactly, left to right for every other code.
    static Qt::LayoutDirection getDirection(const QString &code);
};

} // namespace vk
