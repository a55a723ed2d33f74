/*
 * Copies the caller's id, code, name and symbol into a currency record and gives the remaining
 * fields it sets the same values for every placeholder.
 */
#include "app/models/placeholder_currency.h"

namespace vk {

CurrencyModel placeholderCurrency(qint64 id, const QString &code, const QString &name, const QString &symbol)
{
    CurrencyModel c;
    c.id = id;
    c.countryName = QString();
    c.countryCode = QString();
    c.currencyCode = code;
    c.currencyName = name;
    c.currencySymbol = symbol;
    c.decimalDigits = 2;
    c.exchangeRate = 1.0;
    c.status = QStringLiteral("active");
    c.phoneCode = QString();
    return c;
}

} // namespace vk
