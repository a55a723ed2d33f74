#pragma once

#include "app/utils/row_map.h"

#include <optional>

namespace vk {

// One currency of the shared list (table `currencies`); no sync columns.
struct CurrencyModel {
    qint64 id = 1;
    QString countryName{};
    QString countryCode{};
    QString currencyCode{};
    QString currencyName{};
    QString currencySymbol{};
    std::optional<QString> symbolNative{};
    qint64 decimalDigits = 2;
    double exchangeRate = 1.0; // value of one unit in taka
    QString status = QStringLiteral("active");
    QString phoneCode{};

    static CurrencyModel fromMap(const RowMap &m);
    bool operator==(const CurrencyModel &) const = default;
};

} // namespace vk
