#include "app/providers/ledger_provider.h"

#include "app/database/db_helper.h"
#include "app/services/ads_service.h"
#include "app/services/sync_service.h"
#include "app/utils/async.h"

#include <QHash>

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
} // namespace

LedgerProvider::LedgerProvider(DBHelper *db, SyncHooks *sync, QObject *parent)
    : QObject(parent), m_db(db ? db : &DBHelper::instance()), m_sync(sync ? sync : &SyncService::instance())
{
}

QCoro::Task<void> LedgerProvider::loadLedgerData(qint64 userId, CurrencyProvider &)
{
    Q_EMIT changed();
    m_categories = co_await m_db->getCategories(userId);
    QList<PartyModel> parties = co_await m_db->getParties(userId, true);
    m_transactions = co_await m_db->getTransactions(userId);

    // One pass over the transactions; each party's sums still add up in list order.
    QHash<qint64, std::pair<double, double>> sums;
    for (const TransactionModel &t : std::as_const(m_transactions)) {
        if (!t.partyId)
            continue;
        auto &s = sums[*t.partyId];
        s.first += t.credit;
        s.second += t.debit;
    }
    for (PartyModel &p : parties) {
        const auto s = p.id ? sums.value(*p.id) : std::pair<double, double>{};
        p.totalCredit = s.first;
        p.totalDebit = s.second;
    }
    m_parties = std::move(parties);
    m_loaded = true;
    Q_EMIT changed();
    detach(m_sync->checkIntegrityAndSync(userId), kTag);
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
