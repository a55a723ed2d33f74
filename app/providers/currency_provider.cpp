/*
 * Keeps the currency list and a chosen pair of currencies in memory, filled from the local
 * database. A server refresh writes the rows it gets to the database and then goes through the
 * same load as a plain start, so the list held here comes from the database either way. A load
 * picks the pair by id, falls back on built-in records and then announces the new state with
 * changed(). The rate between the two is worked out from whatever pair is set at that moment.
 */
#include "app/providers/currency_provider.h"

#include "app/database/db_helper.h"
#include "app/services/api_service.h"
#include "app/utils/diagnostics.h"
#include "app/utils/redaction.h"

#include <QPointer>

namespace vk {

namespace {
// Answers a copy, so the chosen currency stays valid when the list it was found in is replaced.
std::optional<CurrencyModel> findCurrency(const QList<CurrencyModel> &list, qint64 id)
{
    for (const CurrencyModel &c : list)
        if (c.id == id)
            return c;
    return std::nullopt;
}
} // namespace

CurrencyProvider::CurrencyProvider(DBHelper *db, ApiClient *api, QObject *parent)
    : QObject(parent), m_db(db ? db : &DBHelper::instance()), m_api(api)
{
}

CurrencyModel CurrencyProvider::builtInPrimary()
{
    return CurrencyModel{.id = 16,
                         .countryName = QStringLiteral("Bangladesh"),
                         .countryCode = QStringLiteral("BD"),
                         .currencyCode = QStringLiteral("BDT"),
                         .currencyName = QStringLiteral("Bangladeshi Taka"),
                         .currencySymbol = QStringLiteral("৳"),
                         .symbolNative = std::nullopt,
                         .decimalDigits = 2,
                         .exchangeRate = 1.0,
                         .status = QStringLiteral("active"),
                         .phoneCode = QString()};
}

CurrencyModel CurrencyProvider::builtInSecend()
{
    return CurrencyModel{.id = 207,
                         .countryName = QStringLiteral("United Arab Emirates"),
                         .countryCode = QStringLiteral("AE"),
                         .currencyCode = QStringLiteral("AED"),
                         .currencyName = QStringLiteral("UAE Dirham"),
                         .currencySymbol = QStringLiteral("د.إ"),
                         .symbolNative = std::nullopt,
                         .decimalDigits = 2,
                         .exchangeRate = 32.6,
                         .status = QStringLiteral("active"),
                         .phoneCode = QString()};
}

double CurrencyProvider::pairRate() const
{
    // Written as !(rate > 0) so that a NaN rate is refused along with zero and negative ones; a
    // test for <= 0 would let NaN through to the division.
    if (!m_primary || !m_secend || !(m_primary->exchangeRate > 0))
        return 1.0;
    // With the built-in pair this is 32.6 / 1.0 = 32.6.
    return m_secend->exchangeRate / m_primary->exchangeRate;
}

QCoro::Task<void> CurrencyProvider::loadCurrencies(CurrencyIds ids)
{
    // A refresh left running (the dashboard's is) may answer after the holder is gone.
    const QPointer<CurrencyProvider> self(this);
    QList<CurrencyModel> list = co_await m_db->getAllCurrencies();
    if (!self)
        co_return;
    m_currencies = std::move(list);
    // An id that is asked for but not in the list also ends at the built-in record: primaryId 999
    // gives the currency with id 16. Both currencies are therefore set after a load, even one from
    // an empty table.
    m_primary = findCurrency(m_currencies, ids.primaryId.value_or(16)).value_or(builtInPrimary());
    m_secend = findCurrency(m_currencies, ids.secendId.value_or(207)).value_or(builtInSecend());
    Q_EMIT changed();
}

QCoro::Task<void> CurrencyProvider::refreshFromServer(std::optional<qint64> primaryId, std::optional<qint64> secendId)
{
    const QPointer<CurrencyProvider> self(this);
    try {
        ApiClient &api = m_api ? *m_api : ApiService::client();
        const RowsReply reply = co_await api.queryAllRows(QStringLiteral("currencies"));
        if (!self)
            co_return;
        if (!reply.answered()) {
            diag(QStringLiteral("[Currency] Server refresh failed, using cached list: ") +
                 redactSecrets(reply.error, {api.getApiKey()}));
        } else if (!reply.rows->isEmpty()) {
            // Reached only with at least one row: an empty answer leaves the cached table as it
            // is.
            QList<CurrencyModel> fresh;
            fresh.reserve(reply.rows->size());
            for (const RowMap &row : *reply.rows)
                fresh.append(CurrencyModel::fromMap(row));
            co_await m_db->upsertCurrencies(fresh);
            if (!self)
                co_return;
        }
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Currency] Server refresh failed, using cached list: ") +
             redactSecrets(QString::fromUtf8(e.what())));
    }
    // Runs after a failed refresh too, so the caller still gets the cached list and a changed().
    if (self)
        co_await loadCurrencies({.primaryId = primaryId, .secendId = secendId});
}

void CurrencyProvider::setPrimaryCurrency(const CurrencyModel &currency)
{
    // Held in memory only: the next load chooses by its ids again and replaces this.
    m_primary = currency;
    Q_EMIT changed();
}

void CurrencyProvider::setSecendCurrency(const CurrencyModel &currency)
{
    m_secend = currency;
    Q_EMIT changed();
}

} // namespace vk
