#pragma once

#include "app/models/currency_model.h"

#include <QList>

namespace vk {

// The 55 built-in currencies every new database receives, in seeding order; rates
// are the value of one unit in taka.
QList<CurrencyModel> defaultCurrencies();

} // namespace vk
