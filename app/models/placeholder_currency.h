#pragma once

#include "app/models/currency_model.h"

#include <QString>

namespace vk {

// A stand-in for a currency id the currency list lacks: every field is given, so the
// screens never show a half-built record (2 decimals, rate 1, "active", no country).
CurrencyModel placeholderCurrency(qint64 id, const QString &code, const QString &name, const QString &symbol);

// The stand-in of the party lists, the filter choices and the party dialog.
inline CurrencyModel listPlaceholderCurrency(qint64 id)
{
    return placeholderCurrency(id, QStringLiteral("CURR"), QStringLiteral("Currency"), QStringLiteral("$"));
}

} // namespace vk
