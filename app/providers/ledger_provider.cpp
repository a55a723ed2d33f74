/*
 * Holds one user's ledger (parties, entries, categories) in memory and keeps it in step with the
 * local database. A write goes to the database first, then the lists are brought up to date, and
 * only then is the saved row handed to the sync service. Bringing up to date compares change
 * marks, lets one read run at a time and prefers a patch over a whole read. A revision number and
 * a short record of edits let a view follow the entries without rebuilding. The holder can be
 * freed during any wait, so its members are touched after a co_await only once `self` has been
 * checked.
 */
#include "app/providers/ledger_provider.h"

#include "app/database/db_helper.h"
#include "app/providers/release_elsewhere.h"
#include "app/services/ads_service.h"
#include "app/services/sync_service.h"
#include "app/utils/async.h"

#include <QCoroFuture>
#include <QHash>
#include <QPointer>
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

// Items without an id are passed over; the answer is a copy, which stays valid when the list
// changes later.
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
    const QPointer<LedgerProvider> self(this);
    Q_EMIT changed();
    // Replaced lists are carried out of the update and given up only after changed(), when
    // listeners have been told of the new ones.
    Retired old = co_await bringUpToDate(userId);
    if (!self)
        co_return;
    Q_EMIT changed();
    releaseElsewhere(std::move(old));
    detach(m_sync->checkIntegrityAndSync(userId), kTag);
}

LedgerProvider::Retired LedgerProvider::takeSnapshot(LedgerSnapshot snapshot, LedgerLists &fresh, qint64 userId)
{
    // Changed inside the shared object rather than by pointing m_lists at `fresh`, so the object's
    // address stays the same for whoever holds it.
    LedgerLists &lists = *m_lists;
    Retired old{std::exchange(m_categories, std::move(snapshot.categories)),
                std::exchange(lists.parties, std::move(fresh.parties)),
                std::exchange(lists.entries, std::move(fresh.entries))};
    lists.ids = std::move(fresh.ids);
    lists.entryParties = std::move(fresh.entryParties);
    lists.joinedParties = std::move(fresh.joinedParties);
    lists.joinedCategories = std::move(fresh.joinedCategories);
    m_irregularEntries = snapshot.irregularEntries;
    m_mark = snapshot.mark;
    m_userId = userId;
    m_loaded = true;
    // No edits lead from the old list to this one. With the steps cleared, entryEditsSince answers
    // nullopt for any earlier revision and its caller has to start over from the whole list.
    ++m_entriesRevision;
    m_editSteps.clear();
    return old;
}

void LedgerProvider::recordEdits(QList<EntryEdit> edits)
{
    // A change that touched no entry, such as a new category, keeps the revision, so views of the
    // entries have nothing to do.
    if (edits.isEmpty())
        return;
    ++m_entriesRevision;
    m_editSteps.append({m_entriesRevision, std::move(edits)});
    // With steps to revisions 5 to 12 kept, a view at 4 can still catch up, while one at 3 needs
    // the dropped step to 4 and gets nullopt.
    constexpr qsizetype kKeptSteps = 8;
    if (m_editSteps.size() > kKeptSteps)
        m_editSteps.removeFirst();
}

std::optional<QList<EntryEdit>> LedgerProvider::entryEditsSince(quint64 revision) const
{
    if (revision == m_entriesRevision)
        return QList<EntryEdit>{};
    // Looks for the step that leads on from `revision`. Steps are recorded with rising revisions
    // and dropped only from the front, so all later ones follow it.
    const auto from = std::find_if(m_editSteps.cbegin(), m_editSteps.cend(),
                                   [revision](const EditStep &s) { return s.to == revision + 1; });
    if (from == m_editSteps.cend())
        return std::nullopt;
    QList<EntryEdit> out;
    // Must be applied in this order: each index counts in the list as the edit before it left it.
    for (auto it = from; it != m_editSteps.cend(); ++it)
        out.append(it->edits);
    return out;
}

// A holder freed while this waits: the frame's results are dropped and the holder is
// not touched again (its lists stay with the worker's job until that ends).
QCoro::Task<LedgerProvider::Retired> LedgerProvider::bringUpToDate(qint64 userId)
{
    const QPointer<LedgerProvider> self(this);
    for (;;) {
        // Checked again after each wait: the read waited for may have been for another user, or
        // may have failed.
        if (m_loaded && m_userId == userId && m_db->changeMark() == m_mark)
            co_return Retired{};
        if (!m_reading)
            break;
        // One read at a time: the one going on may already give what this one wants.
        const QFuture<void> going = *m_reading;
        co_await going;
        if (!self)
            co_return Retired{};
    }
    // From the last check to setting m_reading there is no co_await, so two callers on the same
    // thread cannot both start a read.
    QPromise<void> promise;
    promise.start();
    m_reading = promise.future();
    // Runs on every way out, a thrown read included, so waiters are not left hanging. m_reading is
    // cleared before the promise finishes; a waiter resumed at once would otherwise find the
    // finished read still standing there. Declared after the promise, the guard also runs before
    // the promise is destroyed.
    const auto settle = qScopeGuard([self, &promise] {
        if (self)
            self->m_reading.reset();
        promise.finish();
    });

    // A patch needs lists of the same user in regular order; otherwise the whole ledger is read.
    if (m_loaded && m_userId == userId && m_irregularEntries == 0) {
        // Shared between this frame and the callback, which fills it while the frame is suspended.
        auto patch = std::make_shared<std::optional<LedgerEntryPatch>>();
        // Nothing changes the lists while this read goes on.
        auto finish = [patch, lists = std::weak_ptr<const LedgerLists>(m_lists)](LedgerChanges &changes) {
            // If the holder and its lists are gone, no plan is made; a successful lock keeps the
            // lists alive until planning ends.
            if (const auto held = lists.lock())
                *patch = planPatch(*held, changes);
        };
        LedgerChanges changes = co_await m_db->getLedgerChanges(userId, m_mark, m_lists->joinedParties,
                                                                m_lists->joinedCategories, std::move(finish));
        if (!self)
            co_return Retired{};
        // Without a plan the code goes on to the whole read below, still under the same m_reading,
        // so no other caller gets in between.
        if (*patch) {
            LedgerLists &lists = *m_lists;
            Retired old;
            if (changes.categories)
                old.categories = std::exchange(m_categories, std::move(*changes.categories));
            old.parties = std::exchange(lists.parties, std::move((*patch)->parties));
            recordEdits(applyEntryPatch(lists, **patch));
            // Stored only now, with the entries already rejoined: the next plan finds renames by
            // comparing against the joins its entries carry.
            if (changes.joinedParties)
                lists.joinedParties = std::move(*changes.joinedParties);
            if (changes.joinedCategories)
                lists.joinedCategories = std::move(*changes.joinedCategories);
            // The mark that came with the read, not changeMark() asked now, so that a write made
            // since then is not taken as already seen.
            m_mark = changes.mark;
            co_return old;
        }
    }

    // The whole ledger, the parties' sums and the entries' keys taken on the worker as well.
    auto fresh = std::make_shared<LedgerLists>();
    // Moves the lists out of the snapshot; what stays in it for takeSnapshot is the categories,
    // the mark and the count of irregular entries.
    auto fill = [fresh](LedgerSnapshot &s) {
        // The entries' list comes with room at its front (readTransactions).
        fresh->entries = std::move(s.transactions);
        fresh->parties = std::move(s.parties);
        fresh->joinedParties = std::move(s.joinedParties);
        fresh->joinedCategories = std::move(s.joinedCategories);
        // The inner call fills the keys and answers the sums, so it needs the entries to be in
        // place, as fillTotals needs the parties.
        fillTotals(fresh->parties, fillEntryKeys(*fresh));
    };
    LedgerSnapshot snapshot = co_await m_db->getLedger(userId, std::move(fill));
    if (!self)
        co_return Retired{};
    co_return takeSnapshot(std::move(snapshot), *fresh, userId);
}

QCoro::Task<void> LedgerProvider::reloadCategories(qint64 userId)
{
    const QPointer<LedgerProvider> self(this);
    // Without this user's ledger in memory only the categories are read. m_loaded, m_userId and
    // the mark stay as they are, so a later load still reads the ledger.
    if (!m_loaded || m_userId != userId) {
        QList<CategoryModel> categories = co_await m_db->getCategories(userId);
        if (!self)
            co_return;
        m_categories = std::move(categories);
        Q_EMIT changed();
        co_return;
    }
    // The rows written since the last read: a renamed or deleted category's entries
    // are rejoined with its name, the rest of the ledger is not read again.
    Retired old = co_await bringUpToDate(userId);
    if (!self)
        co_return;
    Q_EMIT changed();
    releaseElsewhere(std::move(old));
}

void LedgerProvider::afterWrite(const RowMap &serverRow, std::optional<qint64> id, const QString &table, qint64 userId)
{
    // Without an id there is no row to push, but the backup is scheduled all the same.
    if (id)
        detach(m_sync->immediateUpsert(serverRow, *id, table, userId), kTag);
    m_sync->scheduleAutoBackup(userId);
}

// Answers an empty text when the row is not there or has no uuid. The table name is taken by
// value, so it lives in the coroutine's frame across the wait.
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

// The other writes follow the same path: mark, write with a pending status, reload, push. The id
// is returned even when the holder is gone after the insert, as the row is in the database by
// then.
QCoro::Task<qint64> LedgerProvider::addParty(PartyModel party, CurrencyProvider &currencies)
{
    const QPointer<LedgerProvider> self(this);
    _markMutated();
    PartyModel pending = party.copyWith({.syncStatus = kPendingInsert});
    const qint64 id = co_await m_db->insertParty(std::move(pending));
    if (!self)
        co_return id;
    co_await loadLedgerData(party.userId, currencies);
    if (!self)
        co_return id;
    // Taken from the reloaded lists, so what is pushed is the row as the database holds it. If the
    // reload does not show it, the argument with its new id stands in.
    const PartyModel saved = findById(m_lists->parties, id).value_or(party.copyWith({.id = id}));
    afterWrite(saved.toMap(true), saved.id, kParties, party.userId);
    co_return id;
}

QCoro::Task<void> LedgerProvider::updateParty(PartyModel party, CurrencyProvider &currencies)
{
    const QPointer<LedgerProvider> self(this);
    _markMutated();
    PartyModel pending = party.copyWith({.syncStatus = kPendingUpdate});
    co_await m_db->updateParty(std::move(pending));
    if (!self)
        co_return;
    co_await loadLedgerData(party.userId, currencies);
    if (!self)
        co_return;
    // A party without an id is not looked up, and afterWrite then only schedules the backup.
    const PartyModel saved = party.id ? findById(m_lists->parties, *party.id).value_or(party) : party;
    afterWrite(saved.toMap(true), saved.id, kParties, party.userId);
}

QCoro::Task<void> LedgerProvider::toggleArchiveParty(PartyModel party, CurrencyProvider &currencies)
{
    const QPointer<LedgerProvider> self(this);
    _markMutated();
    // Archive 0 becomes 1 and any other value becomes 0. The record is kept, not moved into the
    // write, because it serves as the fallback below.
    const PartyModel written = party.copyWith({.archive = party.archive == 0 ? 1 : 0, .syncStatus = kPendingUpdate});
    co_await m_db->updateParty(written);
    if (!self)
        co_return;
    co_await loadLedgerData(party.userId, currencies);
    if (!self)
        co_return;
    const PartyModel saved = party.id ? findById(m_lists->parties, *party.id).value_or(written) : written;
    afterWrite(saved.toMap(true), saved.id, kParties, party.userId);
}

QCoro::Task<void> LedgerProvider::deleteParty(qint64 partyId, qint64 userId, CurrencyProvider &currencies)
{
    const QPointer<LedgerProvider> self(this);
    _markMutated();
    // Read first: a never-pushed row is gone after the delete and its id is free.
    const QString uuid = co_await uuidOf(kParties, partyId);
    if (!self)
        co_return;
    co_await m_db->deleteParty(partyId);
    if (!self)
        co_return;
    co_await loadLedgerData(userId, currencies);
    if (!self)
        co_return;
    // Told to the sync service by id and uuid, since the row itself can no longer be read.
    afterDelete(partyId, uuid, kParties, userId);
}

QCoro::Task<qint64> LedgerProvider::addCategory(QString name, qint64 userId)
{
    const QPointer<LedgerProvider> self(this);
    _markMutated();
    const CategoryModel category{
        .userId = userId, .name = name, .createdAt = nowLocalStamp(), .syncStatus = kPendingInsert};
    const qint64 id = co_await m_db->insertCategory(category);
    if (!self)
        co_return id;
    // Categories go through reloadCategories, which unlike loadLedgerData does not start
    // checkIntegrityAndSync; the push below is what reaches the server.
    co_await reloadCategories(userId);
    if (!self)
        co_return id;
    const CategoryModel saved = findById(m_categories, id).value_or(category.copyWith({.id = id}));
    afterWrite(saved.toMap(true), saved.id, kCategories, userId);
    co_return id;
}

QCoro::Task<void> LedgerProvider::updateCategory(CategoryModel category, qint64 userId)
{
    const QPointer<LedgerProvider> self(this);
    _markMutated();
    CategoryModel pending = category.copyWith({.syncStatus = kPendingUpdate});
    co_await m_db->updateCategory(std::move(pending));
    if (!self)
        co_return;
    co_await reloadCategories(userId);
    if (!self)
        co_return;
    const CategoryModel saved = category.id ? findById(m_categories, *category.id).value_or(category) : category;
    afterWrite(saved.toMap(true), saved.id, kCategories, userId);
}

QCoro::Task<void> LedgerProvider::deleteCategory(qint64 categoryId, qint64 userId)
{
    const QPointer<LedgerProvider> self(this);
    _markMutated();
    // Read first: a never-pushed row is gone after the delete and its id is free.
    const QString uuid = co_await uuidOf(kCategories, categoryId);
    if (!self)
        co_return;
    co_await m_db->deleteCategory(categoryId);
    if (!self)
        co_return;
    // Entries that had this category are rejoined here, so their category name follows the delete
    // without a read of the whole ledger.
    co_await reloadCategories(userId);
    if (!self)
        co_return;
    afterDelete(categoryId, uuid, kCategories, userId);
}

QCoro::Task<qint64> LedgerProvider::addTransaction(TransactionModel transaction, CurrencyProvider &currencies)
{
    const QPointer<LedgerProvider> self(this);
    _markMutated();
    TransactionModel pending = transaction.copyWith({.syncStatus = kPendingInsert});
    const qint64 id = co_await m_db->insertTransaction(std::move(pending));
    if (!self)
        co_return id;
    co_await loadLedgerData(transaction.userId, currencies);
    if (!self)
        co_return id;
    const TransactionModel saved = entryById(id).value_or(transaction.copyWith({.id = id}));
    afterWrite(saved.toMap(true), saved.id, kTransactions, transaction.userId);
    // Last, after the reload and the push have been started; changing or deleting an entry shows
    // none.
    AdsService::instance().showInterstitial();
    co_return id;
}

QCoro::Task<void> LedgerProvider::updateTransaction(TransactionModel transaction, CurrencyProvider &currencies)
{
    const QPointer<LedgerProvider> self(this);
    _markMutated();
    TransactionModel pending = transaction.copyWith({.syncStatus = kPendingUpdate});
    co_await m_db->updateTransaction(std::move(pending));
    if (!self)
        co_return;
    co_await loadLedgerData(transaction.userId, currencies);
    if (!self)
        co_return;
    const TransactionModel saved =
        transaction.id ? entryById(*transaction.id).value_or(transaction) : transaction;
    afterWrite(saved.toMap(true), saved.id, kTransactions, transaction.userId);
}

QCoro::Task<void> LedgerProvider::deleteTransaction(qint64 transactionId, qint64 userId, CurrencyProvider &currencies)
{
    const QPointer<LedgerProvider> self(this);
    _markMutated();
    // Read first: a never-pushed row is gone after the delete and its id is free.
    const QString uuid = co_await uuidOf(kTransactions, transactionId);
    if (!self)
        co_return;
    co_await m_db->deleteTransaction(transactionId);
    if (!self)
        co_return;
    co_await loadLedgerData(userId, currencies);
    if (!self)
        co_return;
    afterDelete(transactionId, uuid, kTransactions, userId);
}

QList<TransactionModel> LedgerProvider::getTransactionsForParty(qint64 partyId) const
{
    // Walks the key list and touches an entry only on a match. The result keeps the list's order,
    // newest first for regular entries.
    QList<TransactionModel> out;
    for (qsizetype i = 0; i < m_lists->entryParties.size(); ++i)
        if (m_lists->entryParties[i] == partyId)
            out.append(m_lists->entries[i]);
    return out;
}

std::optional<TransactionModel> LedgerProvider::entryById(qint64 id) const
{
    // The index found among the ids is the entry's own index, which holds because patches and
    // whole reads change both lists together.
    const auto at = std::find(m_lists->ids.cbegin(), m_lists->ids.cend(), id);
    return at == m_lists->ids.cend() ? std::nullopt : std::optional(m_lists->entries[at - m_lists->ids.cbegin()]);
}

} // namespace vk
