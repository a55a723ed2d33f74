/*
 * Reads a currency row into the struct, with a default for each column that is missing or does not
 * parse. There is no writing counterpart here, and the shared record columns are not read, since a
 * currency has none.
 */
#include "app/models/currency_model.h"

#include "app/models/map_read.h"

namespace vk {

CurrencyModel CurrencyModel::fromMap(const RowMap &m)
{
    using mapread::text;
    using mapread::integer;
    using mapread::real;
    CurrencyModel c;
    c.id = integer(m, QStringLiteral("id")).value_or(1);
    c.countryName = text(m, QStringLiteral("country_name")).value_or(QString());
    c.countryCode = text(m, QStringLiteral("country_code")).value_or(QString());
    c.currencyCode = text(m, QStringLiteral("currency_code")).value_or(QString());
    c.currencyName = text(m, QStringLiteral("currency_name")).value_or(QString());
    // Kept as an optional until the native symbol is settled: a row with only currency_symbol "$"
    // gets "$" for both, while a row with neither leaves symbolNative unset and currencySymbol
    // empty.
    const auto symbol = text(m, QStringLiteral("currency_symbol"));
    c.currencySymbol = symbol.value_or(QString());
    c.symbolNative = text(m, QStringLiteral("symbol_native"));
    if (!c.symbolNative)
        c.symbolNative = symbol;
    // integer() takes no fraction, so a column holding "3.0" ends up as 2, not 3.
    c.decimalDigits = integer(m, QStringLiteral("decimal_digits")).value_or(2);
    c.exchangeRate = real(m, QStringLiteral("exchange_rate")).value_or(1.0);
    c.status = text(m, QStringLiteral("status")).value_or(QStringLiteral("active"));
    c.phoneCode = text(m, QStringLiteral("phone_code")).value_or(QString());
    return c;
}

} // namespace vk
