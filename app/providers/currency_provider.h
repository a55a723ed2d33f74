#pragma once

#include "app/models/currency_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

namespace vk {

class ApiClient;
class DBHelper;

// Named ids of a currency load; a missing one takes the built-in default (16, 207).
struct CurrencyIds {
    std::optional<qint64> primaryId{};
    std::optional<qint64> secendId{};
};

// The shared currency list and the user's primary and secondary currency.
class CurrencyProvider : public QObject {
    Q_OBJECT
public:
    // Null arguments take the process's database helper and server client (at each call).
    explicit CurrencyProvider(DBHelper *db = nullptr, ApiClient *api = nullptr, QObject *parent = nullptr);

    const QList<CurrencyModel> &currencies() const { return m_currencies; }
    const std::optional<CurrencyModel> &primaryCurrency() const { return m_primary; }
    const std::optional<CurrencyModel> &secendCurrency() const { return m_secend; }
    // The secondary currency's rate over the primary's; 1 when either is missing or the
    // primary's rate is not above 0.
    double pairRate() const;

    QCoro::Task<void> loadCurrencies(CurrencyIds ids = {});
    QCoro::Task<void> refreshFromServer(std::optional<qint64> primaryId, std::optional<qint64> secendId);
    void setPrimaryCurrency(const CurrencyModel &currency);
    void setSecendCurrency(const CurrencyModel &currency);

    static CurrencyModel builtInPrimary();
    static CurrencyModel builtInSecend();

Q_SIGNALS:
    void changed();

private:
    DBHelper *m_db;
    ApiClient *m_api;
    QList<CurrencyModel> m_currencies;
    std::optional<CurrencyModel> m_primary;
    std::optional<CurrencyModel> m_secend;
};

} // namespace vk
