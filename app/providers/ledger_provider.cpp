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

// Each party's sums over the entries, in list order; only the parties in `only` when given.
QHash<qint64, std::pair<double, double>> partySums(const QList<TransactionModel> &entries,
                                                  const QSet<qint64> *only = nullptr)
{
    QHash<qint64, std::pair<double, double>> sums;
    for (const TransactionModel &t : entries) {
        if (!t.partyId || (only && !only->contains(*t.partyId)))
            continue;
        auto &s = sums[*t.partyId];
        s.first += t.credit;
        s.second += t.debit;
    }
    return sums;
}

void fillTotals(QList<PartyModel> &parties, const QHash<qint64, std::pair<double, double>> &sums)
{
    for (PartyModel &p : parties) {
        const auto s = p.id ? sums.value(*p.id) : std::pair<double, double>{};
        p.totalCredit = s.first;
        p.totalDebit = s.second;
    }
}

// The lists a full read would give after the changes, built from the previous ones.
struct Merged {
    QList<PartyModel> parties;
    QList<TransactionModel> transactions;
};

Merged merge(const QList<PartyModel> &oldParties, const QList<TransactionModel> &oldEntries,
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

    Merged out;
    QSet<qint64> resum;
    if (changes.writtenEntryIds.isEmpty() && rejoinParties.isEmpty() && rejoinCategories.isEmpty()) {
        out.transactions = oldEntries;
    } else {
        const auto rejoined = [&](const TransactionModel &t) {
            TransactionModel e = t;
            if (t.partyId && rejoinParties.contains(*t.partyId)) {
                const JoinedParty party = joinedParties.value(*t.partyId);
                e.partyName = party.name;
                e.currencyId = party.currencyId;
                e.currencyCode = party.currencyCode;
                e.currencySymbol = party.currencySymbol;
            }
            if (t.categoryId && rejoinCategories.contains(*t.categoryId))
                e.categoryName = joinedCategories.value(*t.categoryId);
            return e;
        };
        const bool rejoin = !rejoinParties.isEmpty() || !rejoinCategories.isEmpty();
        QList<TransactionModel> &list = out.transactions;
        reserveLarge(list, oldEntries.size() + changes.entries.size());
        qsizetype j = 0;
        const qsizetype fresh = changes.entries.size();
        for (const TransactionModel &old : oldEntries) {
            if (old.id && changes.writtenEntryIds.contains(*old.id)) {
                if (old.partyId)
                    resum.insert(*old.partyId);
                continue;
            }
            for (; j < fresh && before(changes.entries[j], old); ++j)
                list.append(changes.entries[j]);
            if (rejoin && ((old.partyId && rejoinParties.contains(*old.partyId))
                           || (old.categoryId && rejoinCategories.contains(*old.categoryId))))
                list.append(rejoined(old));
            else
                list.append(old);
        }
        for (; j < fresh; ++j)
            list.append(changes.entries[j]);
        for (const TransactionModel &t : std::as_const(changes.entries))
            if (t.partyId)
                resum.insert(*t.partyId);
    }

    // Totals: summed again for parties whose entries changed or that are new here.
    QHash<qint64, std::pair<double, double>> kept;
    for (const PartyModel &p : oldParties)
        if (p.id)
            kept.insert(*p.id, {p.totalCredit, p.totalDebit});
    if (changes.parties)
        for (const PartyModel &p : std::as_const(*changes.parties))
            if (p.id && !kept.contains(*p.id))
                resum.insert(*p.id);
    if (!changes.parties && resum.isEmpty()) {
        out.parties = oldParties;
        return out;
    }
    const QHash<qint64, std::pair<double, double>> sums = partySums(out.transactions, &resum);
    out.parties = changes.parties ? *changes.parties : oldParties;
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
    return old;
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
        auto merged = std::make_shared<Merged>();
        auto finish = [merged, parties = m_parties, entries = m_transactions, joinedParties = m_joinedParties,
                       joinedCategories = m_joinedCategories](LedgerChanges &changes) {
            if (changes.complete && changes.irregularEntries == 0)
                *merged = merge(parties, entries, joinedParties, joinedCategories, changes);
        };
        LedgerChanges changes =
            co_await m_db->getLedgerChanges(userId, m_mark, m_joinedParties, m_joinedCategories, std::move(finish));
        if (changes.complete && changes.irregularEntries == 0) {
            LedgerSnapshot next{
                .mark = changes.mark,
                .categories = changes.categories ? std::move(*changes.categories) : m_categories,
                .parties = std::move(merged->parties),
                .transactions = std::move(merged->transactions),
                .joinedParties = changes.joinedParties ? std::move(*changes.joinedParties) : m_joinedParties,
                .joinedCategories =
                    changes.joinedCategories ? std::move(*changes.joinedCategories) : m_joinedCategories,
                .irregularEntries = 0,
            };
            co_return takeSnapshot(std::move(next), userId);
        }
    }

    // The whole ledger, the parties' sums taken in list order on the worker as well.
    LedgerSnapshot snapshot = co_await m_db->getLedger(userId, [](LedgerSnapshot &s) {
        fillTotals(s.parties, partySums(s.transactions));
    });
    co_return takeSnapshot(std::move(snapshot), userId);
}

QCoro::Task<void> LedgerProvider::reloadCategories(qint64 userId)
{
    m_categories = co_await m_db->getCategories(userId);
    Q_EMIT changed();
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
    const TransactionModel saved = findById(m_transactions, id).value_or(transaction.copyWith({.id = id}));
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
        transaction.id ? findById(m_transactions, *transaction.id).value_or(transaction) : transaction;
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
    for (const TransactionModel &t : m_transactions)
        if (t.partyId && *t.partyId == partyId)
            out.append(t);
    return out;
}

} // namespace vk
