#include "app/providers/ledger_provider.h"

#include "app/database/db_helper.h"
#include "app/database/large_list.h"
#include "app/providers/release_elsewhere.h"
#include "app/services/ads_service.h"
#include "app/services/sync_service.h"
#include "app/utils/async.h"

#include <QCoroFuture>
#include <QHash>
#include <QPromise>
#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <vector>

namespace vk {

// Records are built in named locals before a co_await: g++ 12 destroys a braced
// temporary of the awaited full-expression twice.
namespace {
const QString kParties = QStringLiteral("parties");
const QString kCategories = QStringLiteral("categories");
const QString kTransactions = QStringLiteral("transactions");
const QString kPendingInsert = QStringLiteral("pending_insert");
const QString kPendingUpdate = QStringLiteral("pending_update");
const QString kTag = QStringLiteral("Sync");

template <class T>
std::optional<T> findById(const QList<T> &list, qint64 id)
{
    for (const T &item : list)
        if (item.id && *item.id == id)
            return item;
    return std::nullopt;
}

// SQLite's order of text (its bytes in UTF-8): code point order, which UTF-16 units
// keep except that surrogates go after the units above them.
int compareCodePoints(QStringView a, QStringView b)
{
    const auto fix = [](char16_t c) -> int { return c < 0xD800 ? c : c >= 0xE000 ? c - 0x800 : c + 0x2000; };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y)
            return fix(x) < fix(y) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Whether `a` comes before `b` in the ledger read's order: newest date first, then the
// higher id. Holds while every date is text (the snapshot counts those that are not).
bool before(const TransactionModel &a, const TransactionModel &b)
{
    const int c = compareCodePoints(a.transDatetime, b.transDatetime);
    return c != 0 ? c > 0 : a.id.value_or(0) > b.id.value_or(0);
}

template <class K, class V>
QSet<K> keysThatDiffer(const QHash<K, V> &a, const QHash<K, V> &b)
{
    QSet<K> out;
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (auto other = b.constFind(it.key()); other == b.cend() || *other != *it)
            out.insert(it.key());
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (!a.contains(it.key()))
            out.insert(it.key());
    return out;
}

void fillTotals(QList<PartyModel> &parties, const QHash<qint64, std::pair<double, double>> &sums)
{
    for (PartyModel &p : parties) {
        const auto s = p.id ? sums.value(*p.id) : std::pair<double, double>{};
        p.totalCredit = s.first;
        p.totalDebit = s.second;
    }
}

// Ids looked up once for each of 100,000 entries: a few are compared one by one, which
// is faster than hashing each entry's.
class IdFilter {
public:
    explicit IdFilter(const QSet<qint64> &ids) : m_ids(ids), m_few(ids.size() <= 16)
    {
        if (m_few)
            m_list.assign(ids.cbegin(), ids.cend());
    }
    bool contains(qint64 id) const
    {
        return m_few ? std::find(m_list.cbegin(), m_list.cend(), id) != m_list.cend() : m_ids.contains(id);
    }

private:
    const QSet<qint64> &m_ids;
    bool m_few;
    std::vector<qint64> m_list;
};

} // namespace

// What the changes do to the lists, worked out on the database worker against the
// lists as they are; applied there in place, it leaves what a full read would give.
struct LedgerEntryPatch {
    bool valid = false;
    // Entries whose party or category was renamed: index in the list, the entry rejoined.
    QList<std::pair<qsizetype, TransactionModel>> rejoined;
    // Indexes of the entries written, ascending.
    QList<qsizetype> removed;
    // The written entries the list shows now, each with its index in the list after
    // the change, ascending.
    QList<std::pair<qsizetype, TransactionModel>> added;
    QList<PartyModel> parties;
};

namespace {

constexpr qint64 kNoKey = std::numeric_limits<qint64>::min();

// The entries' ids and parties, kNoKey for none, with room at their ends as the
// entries' list has; and each party's sums over the entries, in list order. One walk
// over 100,000 entries for both.
QHash<qint64, std::pair<double, double>> entryKeys(const QList<TransactionModel> &entries, QList<qint64> &ids,
                                                   QList<qint64> &parties)
{
    const qsizetype room = entries.size() / 4 + 16;
    ids = largeListWithRoom<qint64>(entries.size(), room);
    parties = largeListWithRoom<qint64>(entries.size(), room);
    // Sized first and written through pointers: an append per key is a call each.
    ids.resize(entries.size());
    parties.resize(entries.size());
    qint64 *id = ids.data();
    qint64 *party = parties.data();
    QHash<qint64, std::pair<double, double>> sums;
    for (const TransactionModel &t : entries) {
        *id++ = t.id.value_or(kNoKey);
        *party++ = t.partyId.value_or(kNoKey);
        if (!t.partyId)
            continue;
        auto &s = sums[*t.partyId];
        s.first += t.credit;
        s.second += t.debit;
    }
    return sums;
}

// `ids` and `parties` are the entries' keys (entryKeys).
LedgerEntryPatch planPatch(const QList<PartyModel> &oldParties, const QList<TransactionModel> &oldEntries,
                           const QList<qint64> &ids, const QList<qint64> &parties,
                           const QHash<qint64, JoinedParty> &oldJoinedParties,
                           const QHash<qint64, std::optional<QString>> &oldJoinedCategories, LedgerChanges &changes)
{
    const auto &joinedParties = changes.joinedParties ? *changes.joinedParties : oldJoinedParties;
    const auto &joinedCategories = changes.joinedCategories ? *changes.joinedCategories : oldJoinedCategories;
    const QSet<qint64> rejoinParties =
        changes.joinedParties ? keysThatDiffer(oldJoinedParties, *changes.joinedParties) : QSet<qint64>{};
    const QSet<qint64> rejoinCategories =
        changes.joinedCategories ? keysThatDiffer(oldJoinedCategories, *changes.joinedCategories) : QSet<qint64>{};
    std::sort(changes.entries.begin(), changes.entries.end(), before);

    LedgerEntryPatch out;
    out.valid = true;
    QSet<qint64> resum;
    // Where each added entry goes among the entries there were.
    std::vector<qsizetype> at;
    const bool rejoin = !rejoinParties.isEmpty() || !rejoinCategories.isEmpty();
    if (!changes.writtenEntryIds.isEmpty() || rejoin) {
        const IdFilter written(changes.writtenEntryIds);
        const IdFilter renamedParties(rejoinParties);
        const IdFilter renamedCategories(rejoinCategories);
        // A few written entries are each looked for (most near the top), the list's
        // ids walked once for many or for a rename.
        const bool few = !rejoin && changes.writtenEntryIds.size() <= 16;
        if (few) {
            for (qint64 id : changes.writtenEntryIds)
                if (const auto it = std::find(ids.cbegin(), ids.cend(), id); it != ids.cend())
                    out.removed.append(it - ids.cbegin());
            std::sort(out.removed.begin(), out.removed.end());
            for (qsizetype k : std::as_const(out.removed))
                if (parties[k] != kNoKey)
                    resum.insert(parties[k]);
        }
        for (qsizetype k = 0; !few && k < oldEntries.size(); ++k) {
            if (ids[k] != kNoKey && written.contains(ids[k])) {
                out.removed.append(k);
                if (parties[k] != kNoKey)
                    resum.insert(parties[k]);
                continue;
            }
            if (!rejoin)
                continue;
            const TransactionModel &old = oldEntries[k];
            const bool party = parties[k] != kNoKey && renamedParties.contains(parties[k]);
            const bool category =
                !rejoinCategories.isEmpty() && old.categoryId && renamedCategories.contains(*old.categoryId);
            if (!party && !category)
                continue;
            TransactionModel e = old;
            if (party) {
                const JoinedParty joined = joinedParties.value(*old.partyId);
                e.partyName = joined.name;
                e.currencyId = joined.currencyId;
                e.currencyCode = joined.currencyCode;
                e.currencySymbol = joined.currencySymbol;
            }
            if (category)
                e.categoryName = joinedCategories.value(*old.categoryId);
            out.rejoined.append({k, std::move(e)});
        }
        qsizetype removedBefore = 0;
        for (qsizetype j = 0; j < changes.entries.size(); ++j) {
            const TransactionModel &e = changes.entries[j];
            const qsizetype p = std::partition_point(oldEntries.cbegin(), oldEntries.cend(),
                                                     [&e](const TransactionModel &o) { return before(o, e); })
                                - oldEntries.cbegin();
            while (removedBefore < out.removed.size() && out.removed[removedBefore] < p)
                ++removedBefore;
            at.push_back(p);
            out.added.append({p - removedBefore + j, e});
            if (e.partyId)
                resum.insert(*e.partyId);
        }
    }

    // Totals: summed again, in the order of the list after the change, for parties whose
    // entries changed or that are new here.
    QHash<qint64, std::pair<double, double>> kept;
    for (const PartyModel &p : oldParties)
        if (p.id)
            kept.insert(*p.id, {p.totalCredit, p.totalDebit});
    if (changes.parties)
        for (const PartyModel &p : std::as_const(*changes.parties))
            if (p.id && !kept.contains(*p.id))
                resum.insert(*p.id);
    out.parties = changes.parties ? *changes.parties : oldParties;
    if (!changes.parties && resum.isEmpty())
        return out;
    QHash<qint64, std::pair<double, double>> sums;
    if (!resum.isEmpty()) {
        const IdFilter summed(resum);
        const auto add = [&](const TransactionModel &t) {
            if (t.partyId && summed.contains(*t.partyId)) {
                auto &s = sums[*t.partyId];
                s.first += t.credit;
                s.second += t.debit;
            }
        };
        // The entries there were of those parties, in list order: each party looked for
        // along the list of parties alone.
        std::vector<qsizetype> theirs;
        if (resum.size() <= 16) {
            for (qint64 party : std::as_const(resum))
                for (qsizetype k = 0; k < parties.size(); ++k)
                    if (parties[k] == party)
                        theirs.push_back(k);
            std::sort(theirs.begin(), theirs.end());
        } else {
            for (qsizetype k = 0; k < parties.size(); ++k)
                if (parties[k] != kNoKey && summed.contains(parties[k]))
                    theirs.push_back(k);
        }
        std::size_t j = 0;
        for (qsizetype k : theirs) {
            for (; j < at.size() && at[j] <= k; ++j)
                add(out.added[qsizetype(j)].second);
            if (!std::binary_search(out.removed.cbegin(), out.removed.cend(), k))
                add(oldEntries[k]); // a rejoined entry keeps its party and amounts
        }
        for (; j < at.size(); ++j)
            add(out.added[qsizetype(j)].second);
    }
    for (PartyModel &p : out.parties) {
        if (!p.id)
            continue;
        const auto s = resum.contains(*p.id) ? sums.value(*p.id) : kept.value(*p.id);
        p.totalCredit = s.first;
        p.totalDebit = s.second;
    }
    return out;
}
} // namespace

LedgerProvider::LedgerProvider(DBHelper *db, SyncHooks *sync, QObject *parent)
    : QObject(parent), m_db(db ? db : &DBHelper::instance()), m_sync(sync ? sync : &SyncService::instance())
{
}

QCoro::Task<void> LedgerProvider::loadLedgerData(qint64 userId, CurrencyProvider &)
{
    Q_EMIT changed();
    Retired old = co_await bringUpToDate(userId);
    Q_EMIT changed();
    releaseElsewhere(std::move(old));
    detach(m_sync->checkIntegrityAndSync(userId), kTag);
}

LedgerProvider::Retired LedgerProvider::takeSnapshot(LedgerSnapshot snapshot, qint64 userId)
{
    Retired old{std::exchange(m_categories, std::move(snapshot.categories)),
                std::exchange(m_parties, std::move(snapshot.parties)),
                std::exchange(m_transactions, std::move(snapshot.transactions))};
    m_joinedParties = std::move(snapshot.joinedParties);
    m_joinedCategories = std::move(snapshot.joinedCategories);
    m_irregularEntries = snapshot.irregularEntries;
    m_mark = snapshot.mark;
    m_userId = userId;
    m_loaded = true;
    ++m_entriesRevision;
    m_editSteps.clear();
    return old;
}

void LedgerProvider::applyEntryPatch(LedgerEntryPatch &patch)
{
    QList<EntryEdit> edits;
    edits.reserve(patch.rejoined.size() + patch.removed.size() + patch.added.size());
    for (auto &[index, entry] : patch.rejoined) {
        m_transactions[index] = std::move(entry);
        edits.append({EntryEdit::Replace, index});
    }
    for (qsizetype r = patch.removed.size() - 1; r >= 0; --r) {
        const qsizetype index = patch.removed[r];
        removeNearerEnd(m_transactions, index);
        removeNearerEnd(m_entryIds, index);
        removeNearerEnd(m_entryParties, index);
        edits.append({EntryEdit::Remove, index});
    }
    for (auto &[index, entry] : patch.added) {
        insertNearerEnd(m_entryIds, index, entry.id.value_or(kNoKey));
        insertNearerEnd(m_entryParties, index, entry.partyId.value_or(kNoKey));
        insertNearerEnd(m_transactions, index, std::move(entry));
        edits.append({EntryEdit::Insert, index});
    }
    if (edits.isEmpty())
        return;
    ++m_entriesRevision;
    m_editSteps.append({m_entriesRevision, std::move(edits)});
    constexpr qsizetype kKeptSteps = 8;
    if (m_editSteps.size() > kKeptSteps)
        m_editSteps.removeFirst();
}

std::optional<QList<EntryEdit>> LedgerProvider::entryEditsSince(quint64 revision) const
{
    if (revision == m_entriesRevision)
        return QList<EntryEdit>{};
    const auto from = std::find_if(m_editSteps.cbegin(), m_editSteps.cend(),
                                   [revision](const EditStep &s) { return s.to == revision + 1; });
    if (from == m_editSteps.cend())
        return std::nullopt;
    QList<EntryEdit> out;
    for (auto it = from; it != m_editSteps.cend(); ++it)
        out.append(it->edits);
    return out;
}

QCoro::Task<LedgerProvider::Retired> LedgerProvider::bringUpToDate(qint64 userId)
{
    for (;;) {
        if (m_loaded && m_userId == userId && m_db->changeMark() == m_mark)
            co_return Retired{};
        if (!m_reading)
            break;
        // One read at a time: the one going on may already give what this one wants.
        const QFuture<void> going = *m_reading;
        co_await going;
    }
    QPromise<void> promise;
    promise.start();
    m_reading = promise.future();
    const auto settle = qScopeGuard([this, &promise] {
        m_reading.reset();
        promise.finish();
    });

    if (m_loaded && m_userId == userId && m_irregularEntries == 0) {
        auto patch = std::make_shared<LedgerEntryPatch>();
        // The entries are read there through a pointer: a copy would make the change
        // below copy all of them. Nothing changes them while this read goes on.
        auto finish = [patch, parties = m_parties, entries = &m_transactions, ids = &m_entryIds,
                       entryParties = &m_entryParties, joinedParties = m_joinedParties,
                       joinedCategories = m_joinedCategories](LedgerChanges &changes) {
            if (changes.complete && changes.irregularEntries == 0)
                *patch = planPatch(parties, *entries, *ids, *entryParties, joinedParties, joinedCategories, changes);
        };
        LedgerChanges changes =
            co_await m_db->getLedgerChanges(userId, m_mark, m_joinedParties, m_joinedCategories, std::move(finish));
        if (changes.complete && changes.irregularEntries == 0 && patch->valid) {
            Retired old;
            if (changes.categories)
                old.categories = std::exchange(m_categories, std::move(*changes.categories));
            old.parties = std::exchange(m_parties, std::move(patch->parties));
            applyEntryPatch(*patch);
            if (changes.joinedParties)
                m_joinedParties = std::move(*changes.joinedParties);
            if (changes.joinedCategories)
                m_joinedCategories = std::move(*changes.joinedCategories);
            m_mark = changes.mark;
            co_return old;
        }
    }

    // The whole ledger, the parties' sums and the entries' keys taken on the worker as well.
    auto keys = std::make_shared<std::pair<QList<qint64>, QList<qint64>>>();
    auto fill = [keys](LedgerSnapshot &s) {
        // The entries' list comes with room at its front (readTransactions).
        fillTotals(s.parties, entryKeys(s.transactions, keys->first, keys->second));
    };
    LedgerSnapshot snapshot = co_await m_db->getLedger(userId, std::move(fill));
    m_entryIds = std::move(keys->first);
    m_entryParties = std::move(keys->second);
    co_return takeSnapshot(std::move(snapshot), userId);
}

QCoro::Task<void> LedgerProvider::reloadCategories(qint64 userId)
{
    if (!m_loaded || m_userId != userId) {
        m_categories = co_await m_db->getCategories(userId);
        Q_EMIT changed();
        co_return;
    }
    // The rows written since the last read: a renamed or deleted category's entries
    // are rejoined with its name, the rest of the ledger is not read again.
    Retired old = co_await bringUpToDate(userId);
    Q_EMIT changed();
    releaseElsewhere(std::move(old));
}

void LedgerProvider::afterWrite(const RowMap &serverRow, std::optional<qint64> id, const QString &table, qint64 userId)
{
    if (id)
        detach(m_sync->immediateUpsert(serverRow, *id, table, userId), kTag);
    m_sync->scheduleAutoBackup(userId);
}

QCoro::Task<QString> LedgerProvider::uuidOf(QString table, qint64 id)
{
    const auto row = co_await m_db->getRowById(table, id);
    co_return row ? row->value(QStringLiteral("uuid")).textForm().value_or(QString()) : QString();
}

void LedgerProvider::afterDelete(qint64 id, const QString &uuid, const QString &table, qint64 userId)
{
    detach(m_sync->immediateDeleteRow(id, uuid, table, userId), kTag);
    m_sync->scheduleAutoBackup(userId);
}

QCoro::Task<qint64> LedgerProvider::addParty(PartyModel party, CurrencyProvider &currencies)
{
    _markMutated();
    PartyModel pending = party.copyWith({.syncStatus = kPendingInsert});
    const qint64 id = co_await m_db->insertParty(std::move(pending));
    co_await loadLedgerData(party.userId, currencies);
    const PartyModel saved = findById(m_parties, id).value_or(party.copyWith({.id = id}));
    afterWrite(saved.toMap(true), saved.id, kParties, party.userId);
    co_return id;
}

QCoro::Task<void> LedgerProvider::updateParty(PartyModel party, CurrencyProvider &currencies)
{
    _markMutated();
    PartyModel pending = party.copyWith({.syncStatus = kPendingUpdate});
    co_await m_db->updateParty(std::move(pending));
    co_await loadLedgerData(party.userId, currencies);
    const PartyModel saved = party.id ? findById(m_parties, *party.id).value_or(party) : party;
    afterWrite(saved.toMap(true), saved.id, kParties, party.userId);
}

QCoro::Task<void> LedgerProvider::toggleArchiveParty(PartyModel party, CurrencyProvider &currencies)
{
    _markMutated();
    const PartyModel written = party.copyWith({.archive = party.archive == 0 ? 1 : 0, .syncStatus = kPendingUpdate});
    co_await m_db->updateParty(written);
    co_await loadLedgerData(party.userId, currencies);
    const PartyModel saved = party.id ? findById(m_parties, *party.id).value_or(written) : written;
    afterWrite(saved.toMap(true), saved.id, kParties, party.userId);
}

QCoro::Task<void> LedgerProvider::deleteParty(qint64 partyId, qint64 userId, CurrencyProvider &currencies)
{
    _markMutated();
    // Read first: a never-pushed row is gone after the delete and its id is free.
    const QString uuid = co_await uuidOf(kParties, partyId);
    co_await m_db->deleteParty(partyId);
    co_await loadLedgerData(userId, currencies);
    afterDelete(partyId, uuid, kParties, userId);
}

QCoro::Task<qint64> LedgerProvider::addCategory(QString name, qint64 userId)
{
    _markMutated();
    const CategoryModel category{
        .userId = userId, .name = name, .createdAt = nowLocalStamp(), .syncStatus = kPendingInsert};
    const qint64 id = co_await m_db->insertCategory(category);
    co_await reloadCategories(userId);
    const CategoryModel saved = findById(m_categories, id).value_or(category.copyWith({.id = id}));
    afterWrite(saved.toMap(true), saved.id, kCategories, userId);
    co_return id;
}

QCoro::Task<void> LedgerProvider::updateCategory(CategoryModel category, qint64 userId)
{
    _markMutated();
    CategoryModel pending = category.copyWith({.syncStatus = kPendingUpdate});
    co_await m_db->updateCategory(std::move(pending));
    co_await reloadCategories(userId);
    const CategoryModel saved = category.id ? findById(m_categories, *category.id).value_or(category) : category;
    afterWrite(saved.toMap(true), saved.id, kCategories, userId);
}

QCoro::Task<void> LedgerProvider::deleteCategory(qint64 categoryId, qint64 userId)
{
    _markMutated();
    // Read first: a never-pushed row is gone after the delete and its id is free.
    const QString uuid = co_await uuidOf(kCategories, categoryId);
    co_await m_db->deleteCategory(categoryId);
    co_await reloadCategories(userId);
    afterDelete(categoryId, uuid, kCategories, userId);
}

QCoro::Task<qint64> LedgerProvider::addTransaction(TransactionModel transaction, CurrencyProvider &currencies)
{
    _markMutated();
    TransactionModel pending = transaction.copyWith({.syncStatus = kPendingInsert});
    const qint64 id = co_await m_db->insertTransaction(std::move(pending));
    co_await loadLedgerData(transaction.userId, currencies);
    const TransactionModel saved = entryById(id).value_or(transaction.copyWith({.id = id}));
    afterWrite(saved.toMap(true), saved.id, kTransactions, transaction.userId);
    AdsService::instance().showInterstitial();
    co_return id;
}

QCoro::Task<void> LedgerProvider::updateTransaction(TransactionModel transaction, CurrencyProvider &currencies)
{
    _markMutated();
    TransactionModel pending = transaction.copyWith({.syncStatus = kPendingUpdate});
    co_await m_db->updateTransaction(std::move(pending));
    co_await loadLedgerData(transaction.userId, currencies);
    const TransactionModel saved =
        transaction.id ? entryById(*transaction.id).value_or(transaction) : transaction;
    afterWrite(saved.toMap(true), saved.id, kTransactions, transaction.userId);
}

QCoro::Task<void> LedgerProvider::deleteTransaction(qint64 transactionId, qint64 userId, CurrencyProvider &currencies)
{
    _markMutated();
    // Read first: a never-pushed row is gone after the delete and its id is free.
    const QString uuid = co_await uuidOf(kTransactions, transactionId);
    co_await m_db->deleteTransaction(transactionId);
    co_await loadLedgerData(userId, currencies);
    afterDelete(transactionId, uuid, kTransactions, userId);
}

QList<TransactionModel> LedgerProvider::getTransactionsForParty(qint64 partyId) const
{
    QList<TransactionModel> out;
    for (qsizetype i = 0; i < m_entryParties.size(); ++i)
        if (m_entryParties[i] == partyId)
            out.append(m_transactions[i]);
    return out;
}

std::optional<TransactionModel> LedgerProvider::entryById(qint64 id) const
{
    const auto at = std::find(m_entryIds.cbegin(), m_entryIds.cend(), id);
    return at == m_entryIds.cend() ? std::nullopt : std::optional(m_transactions[at - m_entryIds.cbegin()]);
}

} // namespace vk
