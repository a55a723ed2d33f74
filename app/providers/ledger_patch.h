#pragma once

#include "app/database/db_helper.h"
#include "app/models/party_model.h"
#include "app/models/transaction_model.h"

#include <QHash>
#include <QList>
#include <QStringView>

#include <limits>
#include <optional>
#include <utility>

namespace vk {

// One change to the entries' list, at an index of the list as it was just before it.
struct EntryEdit {
    enum Kind : quint8 { Insert, Remove, Replace };
    Kind kind;
    qsizetype index;
    bool operator==(const EntryEdit &) const = default;
};

// The key of an entry without an id or a party.
inline constexpr qint64 kNoKey = std::numeric_limits<qint64>::min();

// SQLite's order of text (its bytes in UTF-8): code point order, which UTF-16 units
// keep except that surrogates go after the units above them.
int compareCodePoints(QStringView a, QStringView b);

// Whether `a` comes before `b` in the ledger read's order: newest date first, then the
// higher id. Holds while every date is text (the reads count those that are not).
bool entryBefore(const TransactionModel &a, const TransactionModel &b);

// The ledger's lists as the holder has them, with what a plan looks for among them.
struct LedgerLists {
    QList<PartyModel> parties;
    QList<TransactionModel> entries;
    // Each entry's id and party (kNoKey for none) at the entry's index: what a change
    // looks for among 100,000 entries, read without touching the entries.
    QList<qint64> ids;
    QList<qint64> entryParties;
    // The joins the entries were read with.
    QHash<qint64, JoinedParty> joinedParties;
    QHash<qint64, std::optional<QString>> joinedCategories;
};

using PartySums = QHash<qint64, std::pair<double, double>>;

// Fills `lists.ids` and `lists.entryParties` from `lists.entries`, with room at their
// ends as the entries' list has, and answers each party's sums (credit, debit) over
// the entries, in list order. One walk over 100,000 entries for both.
PartySums fillEntryKeys(LedgerLists &lists);

// Sets each party's totals from `sums` (0 for a party without entries).
void fillTotals(QList<PartyModel> &parties, const PartySums &sums);

// What the rows written do to the lists; applied in place, it leaves what a full read
// would give.
struct LedgerEntryPatch {
    // Entries whose party or category was renamed: index in the list, the entry rejoined.
    QList<std::pair<qsizetype, TransactionModel>> rejoined;
    // Indexes of the entries written, ascending.
    QList<qsizetype> removed;
    // The written entries the list shows now, each with its index in the list after
    // the change, ascending.
    QList<std::pair<qsizetype, TransactionModel>> added;
    // The parties the list shows now, with their totals.
    QList<PartyModel> parties;
};

// The patch that brings `lists` to what a full read gives after `changes`; nullopt when
// the changes cannot tell it (not complete, or an entry the fields do not order): a
// whole read takes over. Pure: reads its arguments only.
std::optional<LedgerEntryPatch> planPatch(const LedgerLists &lists, const LedgerChanges &changes);

// Makes the patch's entry changes to `lists` (entries and keys; the parties are the
// caller's to take) and answers the edits in the order they were made.
QList<EntryEdit> applyEntryPatch(LedgerLists &lists, LedgerEntryPatch &patch);

} // namespace vk
