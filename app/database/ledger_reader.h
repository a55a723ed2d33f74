#pragma once

#include "app/database/change_log.h"
#include "app/database/db_helper.h"
#include "app/database/sqlite_connection.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <span>

namespace vk::ledger {

// The ledger's reads, built straight from SQLite's columns with the rules of the
// record maps (a fresh uuid or stamp only where the row has none).

using JoinedCategories = QHash<qint64, std::optional<QString>>;

// Every row of the statement as Statement::row() reads it. The rows share the column
// names and the layout of the first: a table's worth of rows then makes no string per
// column of every row.
QList<RowMap> readRows(Statement &s);

template <class Model>
QList<Model> readModels(Statement &s)
{
    QList<Model> out;
    while (s.step())
        out.append(Model::fromMap(s.row()));
    return out;
}

// The user's parties by name (archived ones too when asked) and categories by name,
// those waiting for deletion left out.
QList<PartyModel> readLedgerParties(SqliteConnection &c, qint64 userId, bool includeArchived);
QList<CategoryModel> readLedgerCategories(SqliteConnection &c, qint64 userId);

// Every party row by id with its currency, and every category row not waiting for
// deletion: what an entry's join reads.
QHash<qint64, JoinedParty> joinedParties(SqliteConnection &c);
JoinedCategories joinedCategories(SqliteConnection &c);

// The user's entries, newest first (equal dates in descending id order), joined to
// `parties` and `categories`; `irregular` counts the rows whose order or join keys the
// fields do not settle exactly (a date that is not text, a key that is not a plain
// integer). Built for a list read whole: their texts share a few blocks.
QList<TransactionModel> readTransactions(SqliteConnection &c, qint64 userId,
                                         const QHash<qint64, JoinedParty> &parties,
                                         const JoinedCategories &categories, qsizetype &irregular);
// The same with the joins read here.
QList<TransactionModel> readTransactions(SqliteConnection &c, qint64 userId);
// The user's entries among `ids` that the list shows, joined the same way, in the
// order of `ids`.
QList<TransactionModel> readTransactionsById(SqliteConnection &c, qint64 userId, const QList<qint64> &ids,
                                             const QHash<qint64, JoinedParty> &parties,
                                             const JoinedCategories &categories, qsizetype &irregular);

// The stamps a default category is written with, taken before the job, and whether
// the defaults may be made at all (not while they are held for the server's answer).
struct CategoryStamps {
    QString now, created, device;
    bool mayCreate = true;
};

// The user's categories; a user who has none first gets the eight defaults, written
// in the same job as the read that found the list empty.
QList<CategoryModel> readCategoriesOrDefaults(SqliteConnection &c, qint64 userId, const CategoryStamps &stamps);

// The three reads the ledger holder lives on. The whole ledger (its mark is the caller's):
LedgerSnapshot readLedger(SqliteConnection &c, qint64 userId, const CategoryStamps &stamps);
// What the rows `written` changed, read as the ledger is now, the entries joined to the
// joins' new tables where their rows were written and else to `parties` and
// `categories`. Not complete (and nothing read) when so many entries were written that
// one read of the whole ledger is the cheaper way. The mark is the caller's; `written`
// is gone through before anything is written (the defaults may be).
LedgerChanges readLedgerChanges(SqliteConnection &c, qint64 userId, std::span<const ChangeLog::Written> written,
                                const CategoryStamps &stamps, const QHash<qint64, JoinedParty> &parties,
                                const JoinedCategories &categories);
// The notes among `written`, complete.
LedgerChanges noteChanges(std::span<const ChangeLog::Written> written);

} // namespace vk::ledger
