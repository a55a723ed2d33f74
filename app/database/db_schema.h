#pragma once

#include "app/models/currency_model.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace vk {

class SqliteConnection;

// Schema 9 of "varno_kelto.db": creation, the upgrades from versions 1 to 8, and the
// built-in currencies.
class DbSchema {
public:
    static constexpr int kVersion = 9;
    // Where a read of a user's rows waiting for the server (its one parameter the user
    // id) ends: the partial indexes repeat its condition, so SQLite reads them alone.
    static constexpr const char *kPendingRowsWhere = " WHERE user_id = ? AND sync_status != 'synced'";

    // Opens the file and brings it to version 9 in one exclusive transaction. A file
    // of a newer version is left as it is. On failure nothing of the file changed.
    static std::unique_ptr<SqliteConnection> open(const QString &path,
                                                  const std::function<QString()> &nowUtc);

    static void create(SqliteConnection &conn);
    static void upgrade(SqliteConnection &conn, int oldVersion,
                        const std::function<QString()> &nowUtc);
    // Insert or replace the built-in currencies.
    static void seedCurrencies(SqliteConnection &conn);
    // One statement per currency; `replace` false keeps rows that exist.
    static void writeCurrencies(SqliteConnection &conn, const QList<CurrencyModel> &currencies,
                                bool replace);
};

} // namespace vk
