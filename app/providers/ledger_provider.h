#pragma once

#include "app/database/db_helper.h"
#include "app/models/category_model.h"
#include "app/models/party_model.h"
#include "app/models/transaction_model.h"
#include "app/providers/ledger_patch.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>

#include <memory>

namespace vk {

class CurrencyProvider;
class SyncHooks;

// The current user's parties (with their totals), categories and transactions. Screens
// read the lists and change the ledger only through the operations here; every change
// raises the mutation count, writes a pending row, reloads, notifies and hands the row
// to the synchronisation engine. Database errors reach the caller.
class LedgerProvider : public QObject {
    Q_OBJECT
public:
    // Null arguments take the process's database helper and synchronisation engine.
    explicit LedgerProvider(DBHelper *db = nullptr, SyncHooks *sync = nullptr, QObject *parent = nullptr);

    const QList<PartyModel> &parties() const { return m_lists->parties; }
    const QList<CategoryModel> &categories() const { return m_categories; }
    // The list is changed in place where a few entries changed: keep no copy of it
    // (a copy makes the next change copy all of it); follow it with the revision and
    // the edits instead.
    const QList<TransactionModel> &transactions() const { return m_lists->entries; }
    // Raised whenever the entries' list changes.
    quint64 entriesRevision() const { return m_entriesRevision; }
    // The edits that took the list from `revision` to now, in the order they were made;
    // nullopt when they are no longer known (or the list was read anew): take it whole.
    std::optional<QList<EntryEdit>> entryEditsSince(quint64 revision) const;
    int mutationCount() const { return m_mutationCount; }
    // False until a load has filled the lists once: empty lists before then say
    // nothing about the ledger, so screens show that it is still loading.
    bool hasLoaded() const { return m_loaded; }

    QCoro::Task<void> loadLedgerData(qint64 userId, CurrencyProvider &currencies);

    QCoro::Task<qint64> addParty(PartyModel party, CurrencyProvider &currencies);
    QCoro::Task<void> updateParty(PartyModel party, CurrencyProvider &currencies);
    QCoro::Task<void> toggleArchiveParty(PartyModel party, CurrencyProvider &currencies);
    QCoro::Task<void> deleteParty(qint64 partyId, qint64 userId, CurrencyProvider &currencies);

    QCoro::Task<qint64> addCategory(QString name, qint64 userId);
    QCoro::Task<void> updateCategory(CategoryModel category, qint64 userId);
    QCoro::Task<void> deleteCategory(qint64 categoryId, qint64 userId);

    QCoro::Task<qint64> addTransaction(TransactionModel transaction, CurrencyProvider &currencies);
    QCoro::Task<void> updateTransaction(TransactionModel transaction, CurrencyProvider &currencies);
    QCoro::Task<void> deleteTransaction(qint64 transactionId, qint64 userId, CurrencyProvider &currencies);

    // The loaded transactions of one party, in the loaded order; reads memory only.
    QList<TransactionModel> getTransactionsForParty(qint64 partyId) const;

Q_SIGNALS:
    void changed();

private:
    // Lists given up by a reload, released off the UI thread once the listeners let go.
    struct Retired {
        QList<CategoryModel> categories;
        QList<PartyModel> parties;
        QList<TransactionModel> transactions;
    };

    void _markMutated() { ++m_mutationCount; }
    // Brings the lists to what a full read would give now: nothing when the database
    // has not changed since they were read, the written rows when the helper can tell
    // them, else the whole ledger, each built on the database worker.
    QCoro::Task<Retired> bringUpToDate(qint64 userId);
    Retired takeSnapshot(LedgerSnapshot snapshot, LedgerLists &fresh, qint64 userId);
    void recordEdits(QList<EntryEdit> edits);
    std::optional<TransactionModel> entryById(qint64 id) const;
    QCoro::Task<void> reloadCategories(qint64 userId);
    void afterWrite(const RowMap &serverRow, std::optional<qint64> id, const QString &table, qint64 userId);
    QCoro::Task<QString> uuidOf(QString table, qint64 id);
    void afterDelete(qint64 id, const QString &uuid, const QString &table, qint64 userId);

    DBHelper *m_db;
    SyncHooks *m_sync;
    QList<CategoryModel> m_categories;
    // Shared with the database worker's planning job, which reads them there (a copy
    // would make the change after it copy 100,000 entries); a job that finds the
    // holder gone reads nothing. The object itself never changes, only its lists.
    const std::shared_ptr<LedgerLists> m_lists = std::make_shared<LedgerLists>();
    quint64 m_entriesRevision = 0;
    // The last few changes made in place, each with the revision it led to.
    struct EditStep {
        quint64 to;
        QList<EntryEdit> edits;
    };
    QList<EditStep> m_editSteps;
    int m_mutationCount = 0;
    bool m_loaded = false;
    // What the lists were read for: the user, the change mark.
    qint64 m_userId = 0;
    quint64 m_mark = 0;
    qsizetype m_irregularEntries = 0;
    // Finishes when the read going on ends; a second load waits for it instead of
    // reading the same ledger again.
    std::optional<QFuture<void>> m_reading;
};

} // namespace vk
