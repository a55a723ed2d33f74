#pragma once

#include "app/database/db_helper.h"
#include "app/database/row_guard.h"
#include "app/database/sqlite_connection.h"
#include "app/utils/row_map.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace vk::records {

// The only table names that ever reach SQL text from a caller.
enum class LedgerTable { categories, parties, transactions, notes };

const char *sqlName(LedgerTable t);
std::optional<LedgerTable> findTable(const QString &name);
// Throws DatabaseError (bad argument) for any other name.
LedgerTable requireTable(const QString &name);
// `before`, the table's name, `after`.
QByteArray sql(LedgerTable t, const char *before, const char *after = "");

// A new row's id: the block rule (after the user's largest id, at least the block's
// base), moved on past ids that rows of other users (on a device with two accounts)
// already hold, so a new row never lands on another's.
qint64 nextId(SqliteConnection &c, LedgerTable t, qint64 userId);

enum class OnConflict { fail, replace };

// A plain INSERT fails on a row that holds the id or uuid; only the user and currency
// writes replace. Keys that are not columns of the table are left out.
int insertRow(SqliteConnection &c, const QString &table, const RowMap &map, OnConflict onConflict);
// Sets every column of `map` but the id on the row `id`; 0 when nothing is set.
int updateById(SqliteConnection &c, const QString &table, const RowMap &map, qint64 id);

// Writes a ledger record by the rule of its id: no id takes the next id of the block;
// an id held by the same row updates it; an id held by another row gives the record a
// fresh id instead of overwriting that row. `followUuid`: an edit whose row is held
// under another id than the record carries (a screen's copy older than a pull) goes to
// that row, not into a second copy. `onlyIf`: nothing is written (0) unless the row of
// the record's uuid is in that state. Returns the row's id.
// Inside the caller's transaction:
qint64 writeRecordIn(SqliteConnection &c, LedgerTable t, RowMap map, qint64 userId, bool followUuid,
                     const std::optional<RowGuard> &onlyIf);
// In a transaction of its own:
qint64 writeRecord(SqliteConnection &c, LedgerTable t, RowMap map, qint64 userId, bool followUuid,
                   const std::optional<RowGuard> &onlyIf);

// The user's rows of the four tables that wait to be sent.
int pendingCount(SqliteConnection &c, qint64 userId);

// The rows the uuids name, as (row id, position in uuids), in row order.
std::vector<std::pair<qint64, qsizetype>> rowsInFileOrder(SqliteConnection &c, LedgerTable t,
                                                          const QStringList &uuids);

// A page of pulled records in one commit, each by the rule of its id without following
// its uuid; a record that fails reports its error and takes only itself back, unless
// the failure ended the transaction (then it throws).
QList<PulledWriteResult> writePulledPage(SqliteConnection &c, LedgerTable t, qint64 userId,
                                         const QList<PulledWrite> &writes);

// Replaces the user's rows of the four tables with the lists given, in one transaction.
// A restored row whose id another row (of another user, or an earlier row of the list)
// holds under another uuid takes a fresh id of the user's block, and the entries that
// name it follow.
void restoreLedger(SqliteConnection &c, qint64 userId, const RestoreOptions &options,
                   const QList<CategoryModel> &categories, const QList<NoteModel> &notes,
                   const QList<PartyModel> &parties, const QList<TransactionModel> &transactions);

} // namespace vk::records
