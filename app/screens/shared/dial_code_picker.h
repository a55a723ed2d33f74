#pragma once

#include "app/models/currency_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace vk {

struct DialCodeParts {
    QString dialCode;
    QString number;
    bool operator==(const DialCodeParts &) const = default;
};

// The currencies that carry a dial code, by country name (lower case, by character
// codes), equal names by code.
QList<CurrencyModel> dialCodeEntries(const QList<CurrencyModel> &currencies);
// Entries whose country name, dial code, country code or currency code (lower case)
// contains query; an empty query keeps them all.
QList<CurrencyModel> filterDialCodes(const QList<CurrencyModel> &entries, const QString &query);

// A stored phone text back into its dial code and number: the longest code of the list
// that starts it wins; a code glued to more than 12 characters does not count.
DialCodeParts splitDialCode(const std::optional<QString> &stored, const QList<CurrencyModel> &currencies,
                            const QString &fallback);

// The text of a button that opens the picker: "+880 ▾", the code in its own order in a
// right-to-left row.
QString dialCodeButtonText(const QWidget *view, const QString &dialCode);

// The searchable dial-code dialog: the code picked, none when closed without a choice.
QCoro::Task<std::optional<QString>> showDialCodePicker(QWidget *context, QList<CurrencyModel> currencies);

} // namespace vk
