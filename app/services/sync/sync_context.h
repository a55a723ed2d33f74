#pragma once

#include "app/database/db_helper.h"
#include "app/services/api_service.h"
#include "app/services/sync/sync_types.h"
#include "app/utils/row_map.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vk {

class ConnectivityMonitor;
class PreferenceStore;

// Names, keys and small helpers every part of the engine shares.
namespace syncutil {

inline const QString kCategories = QStringLiteral("categories");
inline const QString kParties = QStringLiteral("parties");
inline const QString kTransactions = QStringLiteral("transactions");
inline const QString kNotes = QStringLiteral("notes");
inline const QString kUsers = QStringLiteral("users");

inline const QString kSynced = QStringLiteral("synced");
inline const QString kPendingInsert = QStringLiteral("pending_insert");
inline const QString kPendingUpdate = QStringLiteral("pending_update");
inline const QString kPendingDelete = QStringLiteral("pending_delete");

inline const QString kLastSyncUserId = QStringLiteral("last_sync_user_id");
inline const QString kLastSyncedUrl = QStringLiteral("last_synced_url");
inline const QString kLastSyncTime = QStringLiteral("last_sync_time");
inline const QString kLastBackupTime = QStringLiteral("last_backup_time");
inline const QString kLastRestoreTime = QStringLiteral("last_restore_time");
inline const QString kLastSyncError = QStringLiteral("last_sync_error");
inline const QString kIsGuestMode = QStringLiteral("is_guest_mode");
inline const QString kAutoBackup = QStringLiteral("auto_backup_enabled");
inline const QString kPendingProfile = QStringLiteral("pending_profile_user_id");

// g++ 12 cannot range over a braced list inside a coroutine; these stand in.
inline const QStringList kLedgerTables{QStringLiteral("categories"), QStringLiteral("parties"),
                                       QStringLiteral("transactions"), QStringLiteral("notes")};

// The fixed local-only address of the offline guest.
QString guestEmail();
QString num(qint64 v);
// Errors can carry a server's text; secrets never reach a line or a status text.
QString errorText(const std::exception &e);
QString textOf(const RowMap &m, const QString &key);
QString statusOf(const RowMap &m);
int localOffset();
// Local time as ISO-8601 without a zone ("2026-03-05T13:04:09.120").
QString localIsoNow();
QList<SyncMark> oneMark(const QString &uuid, const QString &updatedAt);
// One "=" condition, as every query of the engine sends.
QList<RowCondition> where(const QString &column, RowValue value);
// The user's own profile push never carries the fields only the administration writes.
RowMap profileForServer(const UserModel &user);
QCoro::Task<RowList> queryOrThrow(ApiClient &api, QString table, QList<RowCondition> conditions);
std::optional<qint64> parseRowId(const RowValue &value);
// Whether a failure was the preference store's.
bool isPreferenceError(const std::exception &e);

struct LocalRowInfo {
    std::optional<qint64> id{};
    QString status{};
    std::optional<QString> updatedAt{};
};
// The user's live rows of a table and its rows waiting to be deleted, by uuid.
struct LocalIndex {
    QHash<QString, LocalRowInfo> byUuid{};
    QSet<qint64> ids{};
};
// With `uuids`, only those rows are read (ids holds theirs alone).
QCoro::Task<LocalIndex> localIndex(DBHelper &db, QString table, qint64 userId,
                                   std::optional<QStringList> uuids = std::nullopt);

struct PendingNow {
    int rows = 0;
    bool settled = true; // false: rows kept changing while they were counted
    // Nothing pending, and no row written since that was counted: "backed up" holds.
    bool clear() const { return rows == 0 && settled; }
};

// Opens a gate from the event loop, never inside the caller.
void openLater(const QPointer<WaitGate> &gate);

} // namespace syncutil

// What the parts of the engine share: the seams, the guest rule, the marks of accounts
// the server lost, and the count of operations under way.
class SyncContext {
public:
    explicit SyncContext(const SyncServiceOptions &options);

    DBHelper &db() const { return *m_db; }
    ApiClient &api() const;
    PreferenceStore &prefs() const;

    QCoro::Task<bool> isOnline();
    const std::shared_ptr<ConnectivityMonitor> &connectivity() const { return m_connectivity; }

    bool isGuest();
    static bool isGuestAddress(const QString &email);
    // Whether this session has an account of its own the form API may hear of.
    QCoro::Task<bool> servesAccount(qint64 userId);
    void callDataChanged();
    QString serverText(const QString &text) const;
    QCoro::Task<syncutil::PendingNow> pendingNow(qint64 userId);

    // Asked besides `is_guest_mode`; called after local data changed. Either may be empty.
    std::function<bool()> guestSession;
    std::function<void()> dataChanged;

    QSet<qint64> accountLost; // users whose server account was found gone, until a full push
    int active = 0;           // operations under way

    // Whether every form API request since `mark` got no answer, each failing the same
    // way (then that way, as a line may show it).
    std::optional<QString> failedAlikeSince(const ApiClient::ExchangeRecord &mark) const;

    // Each sign-in and sign-out begins a new account session. Work takes the session
    // it started in and writes nothing (no row, no preference) once it has ended.
    quint64 session = 0;
    bool current(quint64 started) const { return session == started; }
    // The service was freed: the session ended with it.
    bool closed = false;
    // Why work of an ended session stops, as its line says.
    QString endedBy() const
    {
        return closed ? QStringLiteral("the engine was freed meanwhile")
                      : QStringLiteral("the account was signed out meanwhile");
    }

    // The engine these parts belong to, set by its owner. A task of the engine keeps it
    // while it runs, so the parts outlive a service freed meanwhile.
    std::weak_ptr<const void> life;
    std::shared_ptr<const void> keep() const { return life.lock(); }

private:
    DBHelper *m_db = nullptr;
    ApiClient *m_api = nullptr;
    std::shared_ptr<PreferenceStore> m_prefs;
    std::shared_ptr<ConnectivityMonitor> m_connectivity;
};

// Counts an operation, and keeps its engine, for as long as its coroutine frame lives.
struct ActiveGuard {
    explicit ActiveGuard(SyncContext &c) : hold(c.keep()), ctx(c) { ++ctx.active; }
    ~ActiveGuard() { --ctx.active; }
    ActiveGuard(const ActiveGuard &) = delete;
    ActiveGuard &operator=(const ActiveGuard &) = delete;
    std::shared_ptr<const void> hold; // released last
    SyncContext &ctx;
};

} // namespace vk
