/*
 * Holds what the parts of the sync engine have in common: small conversions between rows, time
 * stamps and log text, and a context that supplies database, API client, preferences and
 * connectivity, either those given in the options or the defaults. The context also decides
 * whether an account may be synced at all and whether nothing is left to send. Doubt is settled
 * differently in the two: an unknown connection counts as online, whereas a count that may be out
 * of date does not count as clear.
 */
#include "app/services/sync/sync_context.h"

#include "app/models/map_read.h"
#include "app/utils/diagnostics.h"
#include "app/utils/number_format.h"
#include "app/utils/redaction.h"
#include "app/utils/time_stamps.h"
#include "platform/connectivity_monitor.h"
#include "platform/platform.h"
#include "platform/services.h"

#include <QMetaObject>

#include <cmath>
#include <stdexcept>

namespace vk {

namespace syncutil {

namespace {
// profileForServer removes these from the outgoing row; a field of the profile map that is not
// listed goes up with this device's value.
const QStringList kAdminOnlyUserFields{QStringLiteral("role"), QStringLiteral("status"), QStringLiteral("user_plan"),
                                       QStringLiteral("plan_expire")};
} // namespace

QString guestEmail()
{
    return QStringLiteral("guest@offline.local");
}

QString num(qint64 v)
{
    return QString::number(v);
}

QString errorText(const std::exception &e)
{
    return redactSecrets(QString::fromUtf8(e.what()));
}

QString textOf(const RowMap &m, const QString &key)
{
    return mapread::text(m, key).value_or(QString());
}

QString statusOf(const RowMap &m)
{
    // A row without a status counts as synced, not as a pending change.
    return mapread::text(m, QStringLiteral("sync_status")).value_or(kSynced);
}

int localOffset()
{
    const auto &c = clock();
    return c.utcOffsetSeconds(c.nowMicros());
}

QString localIsoNow()
{
    const auto &c = clock();
    // One reading serves both the offset and the text, so the two cannot come from different sides
    // of a clock change.
    const Micros now = c.nowMicros();
    QString s = formatLocalStamp(now, c.utcOffsetSeconds(now));
    // Index 10 is the place right after a date of ten characters such as 2026-03-05. The length
    // test keeps the write inside the string.
    if (s.size() > 10)
        s[10] = QLatin1Char('T');
    return s;
}

QList<SyncMark> oneMark(const QString &uuid, const QString &updatedAt)
{
    return QList<SyncMark>{SyncMark{uuid, updatedAt}};
}

QList<RowCondition> where(const QString &column, RowValue value)
{
    return QList<RowCondition>{RowCondition{column, QStringLiteral("="), std::move(value)}};
}

RowMap profileForServer(const UserModel &user)
{
    RowMap m = user.toMap(true);
    for (const QString &key : kAdminOnlyUserFields)
        m.remove(key);
    return m;
}

QCoro::Task<RowList> queryOrThrow(ApiClient &api, QString table, QList<RowCondition> conditions)
{
    RowsReply reply = co_await api.queryConditionRows(std::move(conditions), table);
    // Throwing keeps a failed query from passing for an empty table. The API key is handed to the
    // redaction because the message ends up in the exception's text.
    if (!reply.answered())
        throw std::runtime_error(QString(QStringLiteral("no answer from the server") +
                                         (reply.error.isEmpty()
                                              ? QString()
                                              : QStringLiteral(": ") + redactSecrets(reply.error, {api.getApiKey()})))
                                     .toStdString());
    co_return std::move(*reply.rows);
}

std::optional<qint64> parseRowId(const RowValue &value)
{
    if (value.isNull())
        return std::nullopt;
    // Integers are returned directly; a detour through double would lose digits above 2^53.
    if (value.isInt())
        return value.intValue();
    const auto real = parseFiniteReal(*value.textForm());
    // The bound lies just under the largest qint64, about 9.22e18, since casting a double outside
    // that range is undefined. Fractions are cut towards zero: 12.9 gives 12 and -3.7 gives -3.
    if (!real || std::fabs(*real) >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(*real));
}

bool isPreferenceError(const std::exception &e)
{
    // Looks at the dynamic type, so the exception has to be passed as it was caught by reference;
    // a copy made as std::exception would no longer match.
    return dynamic_cast<const PreferenceError *>(&e) != nullptr;
}

QCoro::Task<LocalIndex> localIndex(DBHelper &db, QString table, qint64 userId, std::optional<QStringList> uuids)
{
    LocalIndex index;
    // Only the four columns the index keeps: the whole rows of a large table cost many
    // times the memory and the time.
    const RowList rows = co_await db.getSyncIndexRows(table, userId, std::move(uuids));
    index.byUuid.reserve(rows.size());
    index.ids.reserve(rows.size());
    for (const RowMap &row : rows) {
        // Id and uuid are recorded independently: a row without a uuid still adds its id, and one
        // without a readable id is still found by uuid.
        const auto id = parseRowId(row.value(QStringLiteral("id")));
        if (id)
            index.ids.insert(*id);
        const QString uuid = textOf(row, QStringLiteral("uuid"));
        if (!uuid.isEmpty())
            index.byUuid.insert(uuid,
                                LocalRowInfo{id, statusOf(row), mapread::text(row, QStringLiteral("updated_at"))});
    }
    co_return index;
}

void openLater(const QPointer<WaitGate> &gate)
{
    QMetaObject::invokeMethod(
        gate, [gate] {
            // The gate may be deleted between queueing and running, hence the second look through
            // the QPointer.
            if (gate)
                Q_EMIT gate->opened();
        },
        Qt::QueuedConnection);
}

} // namespace syncutil

using namespace syncutil;

SyncContext::SyncContext(const SyncServiceOptions &options)
    : m_db(options.db), m_api(options.api), m_prefs(options.preferences), m_connectivity(options.connectivity)
{
    // Database and connectivity monitor are settled once, here. For the API client and the
    // preferences, api() and prefs() look up the default at each call.
    if (!m_db)
        m_db = &DBHelper::instance();
    if (!m_connectivity)
        m_connectivity = Platform::get<ConnectivityMonitor>();
}

ApiClient &SyncContext::api() const
{
    return m_api ? *m_api : ApiService::client();
}

PreferenceStore &SyncContext::prefs() const
{
    return m_prefs ? *m_prefs : preferences();
}

QCoro::Task<bool> SyncContext::isOnline()
{
    if (!m_connectivity)
        co_return true;
    try {
        const auto kinds = co_await m_connectivity->checkConnectivity();
        if (!kinds)
            co_return true;
        co_return !vk::isOffline(*kinds);
    } catch (const std::exception &e) {
        // Unknown counts as online: the requests themselves tell.
        diag(QStringLiteral("[Sync] Connectivity check failed: ") + errorText(e));
        co_return true;
    }
}

bool SyncContext::isGuest()
{
    // The callback can only add to the stored flag: when it says false, a stored true still makes
    // a guest. A missing preference means no guest.
    if (guestSession && guestSession())
        return true;
    return prefs().getBool(kIsGuestMode).value_or(false);
}

bool SyncContext::isGuestAddress(const QString &email)
{
    // Only the given address is lowered, so guestEmail() itself has to stay in lower case. An
    // address that merely contains it matches as well.
    return email.toLower().contains(guestEmail());
}

QCoro::Task<bool> SyncContext::servesAccount(qint64 userId)
{
    // The guest's id 1 is a real account on the server: a session without a signed-in
    // account of its own sends nothing to the form API.
    if (userId <= 0 || isGuest())
        co_return false;
    const auto user = co_await db().getUserById(userId);
    co_return user && !user->email.isEmpty() && !isGuestAddress(user->email);
}

void SyncContext::callDataChanged()
{
    if (!dataChanged)
        return;
    // An exception from the callback ends here, so a failed reload does not turn the finished work
    // into a failure.
    try {
        dataChanged();
    } catch (const std::exception &e) {
        diag(QStringLiteral("[Sync] Reload after sync failed: ") + errorText(e));
    }
}

std::optional<QString> SyncContext::failedAlikeSince(const ApiClient::ExchangeRecord &mark) const
{
    const ApiClient::ExchangeRecord now = api().exchangeRecord();
    const quint64 sent = now.exchanges - mark.exchanges;
    // With 10 exchanges at the mark and 14 now, sent is 4: sameFailures of 4 or more yields the
    // failure text, 3 yields nothing. No request since the mark yields nothing either.
    if (sent == 0 || now.sameFailures < sent)
        return std::nullopt;
    return serverText(now.failure);
}

QString SyncContext::serverText(const QString &text) const
{
    return redactSecrets(text, {api().getApiKey()});
}

QCoro::Task<PendingNow> SyncContext::pendingNow(qint64 userId)
{
    // The worker may write a row after counting and before the count is read here (a
    // screen's edit, another coroutine's re-queue): a zero is trusted only when no row
    // was written since the count was asked for, so "backed up" never follows a write.
    PendingNow now;
    // The mark has to be read before the count. A positive count ends the loop at once, as it
    // already rules out "backed up"; a zero with a moved mark is counted again. After a third such
    // zero, settled stays false and clear() with it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint64 mark = db().changeMark();
        now.rows = co_await db().countPendingSyncRows(userId);
        now.settled = db().changeMark() == mark;
        if (now.rows > 0 || now.settled)
            break;
    }
    co_return now;
}

} // namespace vk
