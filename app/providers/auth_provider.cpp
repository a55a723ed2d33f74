/*
 * Holds the signed-in user, the sign-in status, the offline flag and the last error, and carries
 * them through start-up, sign-in, profile edits and sign-out. The flows are coroutines over the
 * local database, the server client and the sync engine, and they publish their result through
 * notifyListeners(). Password, Google and registration sign-ins end in signedIn(), which saves the
 * id that checkSavedSession() reads at the next start. The provider may be deleted during a wait,
 * so the coroutines keep a QPointer to it and test that before they touch members again. Work
 * nobody waits for goes through background().
 */
#include "app/providers/auth_provider.h"

#include "app/database/db_helper.h"
#include "app/models/map_read.h"
#include "app/services/ads_service.h"
#include "app/services/api_service.h"
#include "app/services/google_auth_service.h"
#include "app/services/notification_service.h"
#include "app/services/sync_service.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/redaction.h"
#include "platform/preference_store.h"
#include "platform/services.h"

#include <QPointer>

#include <stdexcept>

namespace vk {

namespace {

// The first two decide what checkSavedSession() restores, and a saved id wins over the guest flag.
// The third is only removed in this class, at sign-out.
const QString kSavedUserId = QStringLiteral("saved_user_id");
const QString kIsGuestMode = QStringLiteral("is_guest_mode");
const QString kLastSyncUserId = QStringLiteral("last_sync_user_id");
// Set when a sign-out could not empty the tables; the next start empties them first.
const QString kWipePending = QStringLiteral("logout_wipe_pending");

const QString kDeactivated = QStringLiteral("This account has been deactivated. Please contact support.");
const QString kIncorrectPassword = QStringLiteral("Incorrect password.");
const QString kInvalidCredentials = QStringLiteral("Invalid email or password.");
const QString kSignupOffline = QStringLiteral("Internet connection required for initial signup.");
const QString kExistsOnDevice = QStringLiteral("An account with this email already exists on this device.");
const QString kExists = QStringLiteral("An account with this email already exists.");
const QString kServerRegistration = QStringLiteral("Server registration failed. Please try again.");
const QString kNoAccount = QStringLiteral("No account found with this email.");
// No answer came (refused, timed out, TLS refused): never read as a wrong password.
const QString kUnreachable = QStringLiteral("No Internet Connection");

const QString kTag = QStringLiteral("AuthProvider");

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// A failure that leaves the holder as it was, written and otherwise ignored.
void ignored(const QString &what, const std::exception &e)
{
    diag(QStringLiteral("[AuthProvider] ") + what + QStringLiteral(": ") + redactSecrets(errorText(e)));
}

// A missing status counts as active. The comparison is exact, so any other text, even "Active"
// with a capital, closes the account.
bool isActive(const std::optional<QString> &status)
{
    return status.value_or(QStringLiteral("active")) == QLatin1String("active");
}

// Callers pass 1 where the user's rows are meant and 0 for profile pushes.
qint64 idOr(const UserModel &user, qint64 fallback)
{
    return user.id.value_or(fallback);
}

} // namespace

template <class T>
void AuthProvider::background(QCoro::Task<T> task)
{
    // The wrapper is a lambda without captures on purpose: a coroutine lambda's captures die with
    // the lambda object, while its parameters are kept in the coroutine frame until the task ends.
    ++m_background;
    detach([](QPointer<AuthProvider> self, QCoro::Task<T> t) -> QCoro::Task<void> {
        // Lowers the count when the frame ends, whether the task returned or threw, and skips that
        // if the provider is already gone.
        struct Done {
            QPointer<AuthProvider> self;
            ~Done()
            {
                if (self)
                    --self->m_background;
            }
        } done{self};
        co_await std::move(t);
    }(QPointer<AuthProvider>(this), std::move(task)), kTag);
}

AuthProvider::AuthProvider(AuthProviderOptions options, QObject *parent)
    : QObject(parent), m_db(options.db), m_sync(options.sync), m_api(options.api),
      m_prefs(std::move(options.preferences)), m_ads(options.ads), m_verifier(options.passwordCost),
      m_google(std::move(options.googleSignIn)),
      m_profilePushLimit(options.profilePushLimit)
{
    // Database, engine and ads service are fixed here for the provider's lifetime. The server
    // client and the preferences are not: api() and prefs() look up the process's own at each call
    // when none was given.
    if (!m_db)
        m_db = &DBHelper::instance();
    if (!m_sync)
        m_sync = &SyncService::instance();
    if (!m_ads)
        m_ads = &AdsService::instance();
    if (!m_google)
        m_google = [] { return GoogleAuthService::signInWindows(); };

    // The engine asks whether the signed-in user is the guest, besides its preference,
    // so nothing goes to the server in the moment before the preference is written.
    QPointer<AuthProvider> self(this);
    // The engine keeps this function after the provider is gone; the QPointer then makes it answer
    // false. A later provider on the same engine replaces it.
    m_sync->isGuestSession = [self] { return self && self->isGuest(); };
    connect(m_sync, &SyncService::userIdReassigned, this,
            [this](qint64 oldId, qint64 newId) { background(followReassignment(oldId, newId)); });
    // The signal's argument is ignored because stampDeviceToken() asks for the current token
    // itself.
    connect(&NotificationService::instance(), &NotificationService::onTokenRefresh, this, [this](const QString &) {
        if (m_user && !isGuest())
            background(stampDeviceToken());
    });
}

AuthProvider::~AuthProvider() = default;

void AuthProvider::startRestoreWork(std::function<void()> work)
{
    // Without a starter the work runs right here. A starter may run it later, so the wrapper tests
    // the provider first: the work passed in captures a plain this.
    if (!m_restoreStarter) {
        work();
        return;
    }
    m_restoreStarter([self = QPointer<AuthProvider>(this), work = std::move(work)] {
        if (self)
            work();
    });
}

ApiClient &AuthProvider::api() const
{
    return m_api ? *m_api : ApiService::client();
}

PreferenceStore &AuthProvider::prefs() const
{
    return m_prefs ? *m_prefs : preferences();
}

bool AuthProvider::isGuest() const
{
    // The e-mail alone marks the guest, not the id or the offline flag. Only the user's side is
    // lowered, so guestEmail() has to be lower case itself.
    return m_user && m_user->email.toLower() == SyncService::guestEmail();
}

UserModel AuthProvider::guestUser(const QString &name)
{
    // Exists in memory only; no row is written here. Its id 1 is the same number idOr() falls back
    // to for the owner of local rows.
    UserModel guest;
    guest.id = 1;
    guest.email = SyncService::guestEmail();
    guest.name = name;
    guest.primaryCurrencyId = 16;
    guest.secendCurrencyId = 207;
    return guest;
}

void AuthProvider::notifyListeners()
{
    // The ads service learns the plan before the signal goes out, so a listener that reacts to
    // changed() finds it up to date. Without a user there is no plan.
    m_ads->setPlan(m_user ? std::optional<QString>(m_user->userPlan) : std::nullopt);
    Q_EMIT changed();
}

void AuthProvider::fail(const QString &message)
{
    // Changes the message and the status only; m_user and the offline flag stay as they were.
    m_error = message;
    m_status = AuthStatus::error;
    notifyListeners();
}

void AuthProvider::removeQuietly(const QString &key)
{
    // Each key has its own try, so one that can't be removed doesn't stop logout() from removing
    // the others and finishing.
    try {
        prefs().remove(key);
    } catch (const PreferenceError &e) {
        ignored(QStringLiteral("Preference not removed (") + key + QLatin1Char(')'), e);
    }
}

// The common end of every sign-in of a user (not the guest).
void AuthProvider::signedIn(const UserModel &user, bool offline)
{
    // Listeners are told last, when user, status and saved id already agree. Clearing the guest
    // flag also matters to pushes started afterwards, which the engine drops while that flag is
    // set.
    m_user = user;
    m_status = AuthStatus::authenticated;
    m_offline = offline;
    prefs().setInt(kSavedUserId, idOr(user, 1));
    prefs().setBool(kIsGuestMode, false);
    notifyListeners();
}

void AuthProvider::resetSignIn()
{
    // Lighter than logout(): the tables and the saved preferences are not touched here, so a saved
    // user id is still there at the next start.
    sync().beginAccountSession();
    m_user.reset();
    m_status = AuthStatus::unauthenticated;
    m_offline = false;
    notifyListeners();
}

QCoro::Task<void> AuthProvider::completePendingWipe()
{
    // Does nothing unless a sign-out left its flag. Start-up and the sign-in flows await this
    // before they read the account tables, so rows of the last account aren't taken for the next
    // one's.
    const QPointer<AuthProvider> self(this);
    if (!prefs().getBool(kWipePending).value_or(false))
        co_return;
    try {
        co_await db().clearDeviceCache();
        if (!self)
            co_return;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[AuthProvider] Repeated local data removal failed: ") + errorText(e));
        // Passed on so the caller stops before it reads tables that still hold the old rows. The
        // flag is still set, so the next flow tries again.
        throw;
    }
    // Removed only after the tables are empty: if the program ends in between, the wipe is
    // repeated and not forgotten.
    prefs().remove(kWipePending);
    m_wipeFailed = false;
    diag(QStringLiteral("[AuthProvider] Local data of the last sign-out removed."));
}

// Stores the server's copy of a user and answers what was stored. A local row under
// another id is moved to the server's id first. While a profile change of this user
// waits to be pushed, only the server's status is taken: the pending push goes first.
QCoro::Task<UserModel> AuthProvider::adoptServerUser(UserModel server)
{
    const QPointer<AuthProvider> self(this);
    const qint64 pending = co_await sync().pendingProfileUserId();
    // The value returned once the provider is gone is only a filler. Callers must test their own
    // QPointer before they use it.
    if (!self)
        co_return server;
    std::optional<UserModel> local = co_await db().getUserByEmail(server.email);
    if (!self)
        co_return server;
    // A pending id of 0 means that no push waits. Example: local id 1, server id 42, pending 1.
    // Both flags become true, the rows move from 1 to 42, and the stored row is the local one with
    // id 42 and the server's status.
    bool pendingHere = local && local->id && pending != 0 && pending == *local->id;
    const bool moved = local && local->id && server.id && *local->id != *server.id;
    if (moved) {
        co_await db().reassignLocalUserId(*local->id, *server.id);
        if (!self)
            co_return server;
    }
    UserModel stored = server;
    if (pendingHere) {
        stored = *local;
        stored.id = server.id ? server.id : local->id;
        stored.status = server.status;
    }
    co_await db().insertUser(stored, WriteOptions{.keepServerStamps = true});
    if (!self)
        co_return server;
    if (moved && pendingHere)
        background(sync().queueProfileSync(*server.id)); // the queued push follows the id
    co_return stored;
}

// ---------------------------------------------------------------------------
// Start-up

QCoro::Task<void> AuthProvider::checkSavedSession()
{
    const QPointer<AuthProvider> self(this);
    // If the wipe fails again the exception leaves this method, so no session is restored from
    // tables that were meant to be empty.
    co_await completePendingWipe();
    if (!self)
        co_return;
    const std::optional<qint64> savedId = prefs().getInt(kSavedUserId);
    const bool guest = prefs().getBool(kIsGuestMode).value_or(false);
    if (savedId) {
        const std::optional<UserModel> user = co_await db().getUserById(*savedId);
        if (!self)
            co_return;
        // A saved id without a row restores nobody, and the guest flag isn't consulted either.
        if (!user)
            co_return;
        if (!isActive(user->status)) {
            co_await logout();
            co_return;
        }
        // The local row is published before the server is asked, so the app can open without
        // waiting for the network. The row may be replaced later by refreshWhenOnline().
        m_user = *user;
        m_status = AuthStatus::authenticated;
        m_offline = false;
        notifyListeners();
        const UserModel restored = *user;
        // The lambda keeps its own copy of the user, since m_user may belong to someone else, or
        // be empty, by the time a starter runs it.
        startRestoreWork([this, restored] {
            if (!restored.email.isEmpty())
                background(refreshWhenOnline(restored.email));
            background(sync().checkIntegrityAndSync(idOr(restored, 1)));
        });
        try {
            const qint64 pending = co_await sync().pendingProfileUserId();
            if (!self)
                co_return;
            // A profile change left over from the last run goes up first, under the limit
            // m_profilePushLimit. A failure is logged and start-up goes on.
            co_await withTimeout(sync().syncProfileNow(pending), m_profilePushLimit);
            if (!self)
                co_return;
        } catch (const std::exception &e) {
            ignored(QStringLiteral("Queued profile push at start-up failed"), e);
        }
        if (!self)
            co_return;
        // Comes after the push attempt because the stamp rewrites the user row and may queue a
        // push of its own.
        startRestoreWork([this] { background(stampDeviceToken()); });
        co_return;
    }
    if (guest) {
        m_offline = true;
        m_user = guestUser(QStringLiteral("Offline User"));
        m_status = AuthStatus::authenticated;
        notifyListeners();
    }
}

QCoro::Task<void> AuthProvider::refreshWhenOnline(QString email)
{
    const QPointer<AuthProvider> self(this);
    // Asked when the work starts, not before: the connectivity backend loads on first use.
    // Named tasks: g++ 12 mishandles a co_await temporary inside a condition.
    QCoro::Task<bool> check = sync().isOnline();
    const bool online = co_await std::move(check);
    if (!self)
        co_return;
    if (!online)
        co_return;
    QCoro::Task<void> refresh = refreshFromServer(std::move(email));
    co_await std::move(refresh);
}

QCoro::Task<void> AuthProvider::refreshFromServer(QString email)
{
    const QPointer<AuthProvider> self(this);
    try {
        const std::optional<RowMap> row = co_await api().getUserByEmail(email);
        if (!self)
            co_return;
        // Signed out meanwhile: the wiped device takes no row of that account back.
        if (!row || !m_user || m_user->email.compare(email, Qt::CaseInsensitive) != 0)
            co_return;
        // Taken before the wait, because m_user may change while adoptServerUser() runs.
        const std::optional<qint64> oldId = m_user->id;
        const UserModel stored = co_await adoptServerUser(UserModel::fromMap(*row));
        if (!self)
            co_return;
        // Signed out or someone else meanwhile: the row is stored, the state is not theirs.
        if (!m_user || m_user->email.compare(email, Qt::CaseInsensitive) != 0)
            co_return;
        // The saved id has to follow a move. With local id 1 and server id 42 the rows now sit
        // under 42; a saved 1 would find no user at the next start and leave the app signed out.
        if (stored.id && oldId && *stored.id != *oldId)
            prefs().setInt(kSavedUserId, *stored.id);
        m_user = stored;
        notifyListeners();
    } catch (const std::exception &e) {
        ignored(QStringLiteral("Account refresh from the server failed"), e);
    }
}

QCoro::Task<void> AuthProvider::followReassignment(qint64 oldId, qint64 newId)
{
    // Reacts to the engine giving the user another id. The old id is compared before and after the
    // read, because during the wait a refresh may already have moved the user on, or another
    // person may have signed in.
    const QPointer<AuthProvider> self(this);
    try {
        if (!m_user || isGuest() || m_user->id != oldId)
            co_return;
        const std::optional<UserModel> moved = co_await db().getUserById(newId);
        if (!self)
            co_return;
        if (!moved || !m_user || m_user->id != oldId)
            co_return;
        m_user = *moved;
        prefs().setInt(kSavedUserId, newId);
        notifyListeners();
    } catch (const std::exception &e) {
        ignored(QStringLiteral("Reassigned user id not followed"), e);
    }
}

// ---------------------------------------------------------------------------
// Sign-in flows

QCoro::Task<bool> AuthProvider::login(QString email, QString password, LoginFlags flags)
{
    // Asks the server first and the local row second. A password the server accepts signs in
    // online. One it refuses passes only if this device has a password change for that user
    // waiting to go up. When the server gives no row to check, because it can't be reached or
    // doesn't know the e-mail, a matching local row signs in offline.
    const QPointer<AuthProvider> self(this);
    // The engine's work for whoever was signed in before writes nothing more.
    sync().beginAccountSession();
    m_status = AuthStatus::authenticating;
    m_error.reset();
    notifyListeners();
    email = email.trimmed();
    password = password.trimmed();
    try {
        co_await completePendingWipe();
        if (!self)
            co_return false;

        // verdict is set only when the server has the account and refused the password, and
        // mismatched then keeps that row for its status. unanswered separates "no contact" from
        // "no such account"; both leave verdict empty.
        std::optional<QString> verdict;
        std::optional<UserModel> mismatched;
        bool unanswered = false;
        try {
            const RowsReply reply = co_await api().queryUserByEmail(email);
            if (!self)
                co_return false;
            unanswered = !reply.answered();
            if (reply.rows && !reply.rows->isEmpty()) {
                UserModel server = UserModel::fromMap(reply.rows->first());
                const PasswordCheck check = co_await m_verifier.check(password, server.password.value_or(QString()));
                if (!self)
                    co_return false;
                if (check.matches) {
                    // Tested after the password, so only someone who typed the right one learns
                    // that the account is closed.
                    if (!isActive(server.status)) {
                        fail(kDeactivated);
                        co_return false;
                    }
                    const bool ok = co_await signInOnline(std::move(server), password, check.legacy, flags);
                    if (!self)
                        co_return false;
                    co_return ok;
                }
                diag(QStringLiteral("[Auth] Server password mismatch for ") + email +
                     QStringLiteral(" — trying local cache."));
                verdict = kIncorrectPassword;
                mismatched = std::move(server);
            }
        } catch (const std::exception &e) {
            // An exception out of signInOnline() lands here as well, and the local row below then
            // decides.
            unanswered = true;
            diag(QStringLiteral("Remote server login attempt failed: ") + errorText(e));
        }
        if (!self)
            co_return false;

        std::optional<UserModel> local = co_await db().getUserByEmail(email);
        if (!self)
            co_return false;
        if (local) {
            const PasswordCheck check = co_await m_verifier.check(password, local->password.value_or(QString()));
            if (!self)
                co_return false;
            if (check.matches) {
                if (!isActive(local->status)) {
                    fail(kDeactivated);
                    co_return false;
                }
                UserModel user = *local;
                const bool online = verdict.has_value();
                if (online) {
                    // The server holds another password. Only a password change made on
                    // this device and still waiting to go up may replace it; a stale
                    // local copy never does, and a closed account stays closed.
                    if (mismatched && !isActive(mismatched->status)) {
                        fail(kDeactivated);
                        co_return false;
                    }
                    const qint64 pending = co_await sync().pendingProfileUserId();
                    if (!self)
                        co_return false;
                    // The pending id must be this user's. With user 42, a pending 42 goes on,
                    // while 0 or 7 ends in the server's verdict, "Incorrect password."
                    if (!user.id || pending != *user.id) {
                        fail(*verdict);
                        co_return false;
                    }
                }
                // A verifier in the old form can only be replaced now, while the typed password is
                // at hand. The row is read back so that m_user holds what the database stored.
                if (check.legacy) {
                    user.password = co_await m_verifier.make(password);
                    if (!self)
                        co_return false;
                    co_await db().updateUser(user);
                    if (!self)
                        co_return false;
                    const auto written = co_await db().getUserByEmail(email);
                    if (!self)
                        co_return false;
                    if (written)
                        user = *written;
                }
                if (online) {
                    // A guest flag left from before would make the engine drop the push.
                    prefs().setBool(kIsGuestMode, false);
                    co_await sync().syncProfileNow(idOr(user, 0)); // failure ignored: it stays queued
                }
                signedIn(user, !online);
                // Started after signedIn(), which has cleared the guest flag and made this user
                // the current one; stampDeviceToken() works on m_user.
                background(sync().syncPendingChanges(idOr(user, 1)));
                background(stampDeviceToken());
                co_return true;
            }
        }
        // Three endings: the server's refusal if there was one, "No Internet Connection" if it
        // never answered, and otherwise the general message, because the server answered without a
        // row and no local copy matched.
        fail(verdict.value_or(unanswered ? kUnreachable : kInvalidCredentials));
        co_return false;
    } catch (const std::exception &e) {
        if (!self)
            co_return false;
        fail(QStringLiteral("Login error: ") + errorText(e));
        co_return false;
    }
}

// Finishes a login whose password the server's row has confirmed. The row is stored before the
// verifier is renewed, so updateUser() has a row under the right id to change. Restore or backup
// runs after the user is published and doesn't delay the result.
QCoro::Task<bool> AuthProvider::signInOnline(UserModel server, QString password, bool legacy, LoginFlags flags)
{
    const QPointer<AuthProvider> self(this);
    UserModel user = co_await adoptServerUser(std::move(server));
    if (!self)
        co_return false;
    if (legacy) {
        user.password = co_await m_verifier.make(password);
        if (!self)
            co_return false;
        co_await db().updateUser(user);
        if (!self)
            co_return false;
        const auto written = co_await db().getUserByEmail(user.email);
        if (!self)
            co_return false;
        if (written)
            user = *written;
    }
    // An account from the server may have categories there: no defaults before a pull asked.
    db().holdDefaultCategories(idOr(user, 1));
    // Has to come before queueProfileSync(): it clears a guest flag left from before, which would
    // make the engine drop the push.
    signedIn(user, false);
    if (legacy)
        background(sync().queueProfileSync(idOr(user, 0)));
    background(stampDeviceToken());
    background(restoreOrBackup(idOr(user, 1), user.email, flags.autoRestore));
    co_return true;
}

// Picks the direction by what the device holds. Without parties the cloud copy is fetched, if
// autoRestore allows it; with at least one party the local data goes up, and no restore is started
// from here.
QCoro::Task<void> AuthProvider::restoreOrBackup(qint64 userId, QString email, bool autoRestore)
{
    const QPointer<AuthProvider> self(this);
    try {
        const QList<PartyModel> parties = co_await db().getParties(userId, false);
        if (!self)
            co_return;
        if (parties.isEmpty()) {
            if (autoRestore) {
                co_await sync().restoreFromCloud(userId, email);
                if (!self)
                    co_return;
            }
        } else {
            co_await sync().backupToCloud(userId);
            if (!self)
                co_return;
        }
    } catch (const std::exception &e) {
        ignored(QStringLiteral("Restore or backup after sign-in failed"), e);
    }
}

// Needs the server from start to end: it must confirm that the e-mail is free, create the account
// and, if it can, return the stored row with its id. The local row is written only after the
// server has accepted the account.
QCoro::Task<bool> AuthProvider::registerUser(QString name, QString email, QString password, QString mobile,
                                             QString address, qint64 primaryCurrencyId, qint64 secendCurrencyId)
{
    const QPointer<AuthProvider> self(this);
    sync().beginAccountSession();
    m_status = AuthStatus::authenticating;
    m_error.reset();
    notifyListeners();
    try {
        const bool online = co_await sync().isOnline();
        if (!self)
            co_return false;
        if (!online) {
            fail(kSignupOffline);
            co_return false;
        }
        co_await completePendingWipe();
        if (!self)
            co_return false;
        email = email.trimmed();
        const bool onDevice = (co_await db().getUserByEmail(email)).has_value();
        if (!self)
            co_return false;
        if (onDevice) {
            fail(kExistsOnDevice);
            co_return false;
        }
        const RowsReply existing = co_await api().queryUserByEmail(email);
        if (!self)
            co_return false;
        // No answer must not be read as "e-mail is free". Past this test the reply's rows are used
        // directly, so answered() has to imply that they are present.
        if (!existing.answered()) {
            fail(kSignupOffline);
            co_return false;
        }
        if (!existing.rows->isEmpty()) {
            fail(kExists);
            co_return false;
        }
        UserModel user;
        user.email = email;
        user.name = name.trimmed();
        user.mobile = mobile.trimmed();
        user.address = address.trimmed();
        user.password = co_await m_verifier.make(password);
        if (!self)
            co_return false;
        user.primaryCurrencyId = primaryCurrencyId;
        user.secendCurrencyId = secendCurrencyId;
        user.role = QStringLiteral("User");
        user.userPlan = QStringLiteral("free");
        user.planExpire.reset();
        user.createdAt = nowLocalStamp();
        const bool created = co_await api().createOrUpdateUser(user.toMap(false));
        if (!self)
            co_return false;
        if (!created) {
            fail(kServerRegistration);
            co_return false;
        }
        // The account was sent without an id, so this read is how the device learns which one the
        // server gave it.
        const std::optional<RowMap> back = co_await api().getUserByEmail(email);
        if (!self)
            co_return false;
        UserModel stored = user;
        if (back) {
            stored = UserModel::fromMap(*back);
        } else {
            // Used when the read back brings nothing: the account exists, but its id is unknown.
            // When a later refresh brings the server's row, adoptServerUser() moves the local rows
            // from 1 to the real id.
            stored.id = 1;
        }
        co_await db().insertUser(stored, WriteOptions{.keepServerStamps = back.has_value()});
        if (!self)
            co_return false;
        signedIn(stored, false);
        background(stampDeviceToken());
        co_return true;
    } catch (const std::exception &e) {
        if (!self)
            co_return false;
        fail(QStringLiteral("Registration error: ") + errorText(e));
        co_return false;
    }
}

// Starts a session without a password, a server or a stored user row. The guest flag is saved only
// after a pending wipe has succeeded, and listeners are told last.
QCoro::Task<void> AuthProvider::continueAsGuest()
{
    const QPointer<AuthProvider> self(this);
    // Set at once: the sign-in screen moves on without waiting.
    sync().beginAccountSession();
    m_offline = true;
    m_user = guestUser(QStringLiteral("Offline Store"));
    m_status = AuthStatus::authenticated;
    co_await completePendingWipe();
    if (!self)
        co_return;
    prefs().setBool(kIsGuestMode, true);
    // A user id left from an earlier sign-in would win over the guest at the next start.
    prefs().remove(kSavedUserId);
    notifyListeners();
}

// Identifies the account by the picked e-mail alone. It creates no account: the e-mail must
// already have a row on this device or on the server.
QCoro::Task<bool> AuthProvider::signInWithGoogle()
{
    const QPointer<AuthProvider> self(this);
    // The engine's work for whoever was signed in before writes nothing more.
    sync().beginAccountSession();
    m_status = AuthStatus::authenticating;
    m_error.reset();
    notifyListeners();

    std::optional<GooglePickedAccount> account;
    QString failure;
    try {
        account = co_await m_google();
        if (!self)
            co_return false;
    } catch (const GoogleAuthError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self)
        co_return false;
    if (!account) {
        // A cancelled choice is recognised by this word in the failure text and returns to the
        // sign-in screen without an error. If the message loses the word, cancelling shows up as a
        // failed sign-in.
        if (failure.contains(QLatin1String("cancelled"))) {
            m_status = AuthStatus::unauthenticated;
            notifyListeners();
        } else {
            fail(failure);
        }
        co_return false;
    }

    try {
        co_await completePendingWipe();
        if (!self)
            co_return false;
        std::optional<UserModel> user = co_await db().getUserByEmail(account->email);
        if (!self)
            co_return false;
        const bool online = co_await sync().isOnline();
        if (!self)
            co_return false;
        // The server is asked only when the device has no row; a local row is used as it stands,
        // including its status.
        if (!user && online) {
            const std::optional<RowMap> row = co_await api().getUserByEmail(account->email);
            if (!self)
                co_return false;
            if (row)
                user = UserModel::fromMap(*row);
        }
        if (!user) {
            _googleSignOutSafe();
            fail(kNoAccount);
            co_return false;
        }
        if (!isActive(user->status)) {
            _googleSignOutSafe();
            fail(kDeactivated);
            co_return false;
        }
        co_await db().insertUser(*user, WriteOptions{.keepServerStamps = true});
        if (!self)
            co_return false;
        // Held only when online, because only then does the restore below ask the server for this
        // account's data.
        if (online)
            db().holdDefaultCategories(idOr(*user, 1));
        signedIn(*user, false);
        background(stampDeviceToken());
        if (online) {
            // Awaited here, unlike in signInOnline(), so the caller gets its true only after the
            // restore has ended. Listeners already know the user by then.
            co_await sync().restoreFromCloud(idOr(*user, 1), user->email);
            if (!self)
                co_return false;
        }
        co_return true;
    } catch (const std::exception &e) {
        if (!self)
            co_return false;
        fail(QStringLiteral("Google Sign-In failed: ") + errorText(e));
        co_return false;
    }
}

// Sets a new password for an e-mail, whether or not anyone is signed in. It takes no reset code,
// so checking one is up to the caller.
QCoro::Task<bool> AuthProvider::resetPassword(QString email, QString newPassword)
{
    const QPointer<AuthProvider> self(this);
    email = email.trimmed();
    try {
        co_await completePendingWipe();
        if (!self)
            co_return false;
        std::optional<UserModel> user = co_await db().getUserByEmail(email);
        if (!self)
            co_return false;
        bool fromServer = false;
        if (!user) {
            // The reset code goes to accounts the server knows: bring the row here first.
            const std::optional<RowMap> row = co_await api().getUserByEmail(email);
            if (!self)
                co_return false;
            if (!row) {
                m_error = kNoAccount;
                notifyListeners();
                co_return false;
            }
            const UserModel server = UserModel::fromMap(*row);
            // The id is needed below to queue the push and to see whether it got through.
            if (!server.id)
                throw std::runtime_error("the server's account has no id");
            co_await db().insertUser(server, WriteOptions{.keepServerStamps = true});
            if (!self)
                co_return false;
            user = server;
            fromServer = true;
        }
        UserModel copy = *user;
        copy.password = co_await m_verifier.make(newPassword);
        if (!self)
            co_return false;
        co_await db().updateUser(copy);
        if (!self)
            co_return false;
        // The user in memory must follow. updateProfile() and updateCurrencies() start from m_user
        // and write the whole record, so an old copy would bring the old password back.
        if (m_user && m_user->email.compare(email, Qt::CaseInsensitive) == 0)
            m_user = copy;
        if (fromServer) {
            co_await sync().queueProfileSync(*copy.id);
            if (!self)
                co_return false;
            const qint64 stillPending = co_await sync().pendingProfileUserId();
            if (!self)
                co_return false;
            // If the same id is still pending after the push, the password never reached the
            // server. For an account just fetched from there that is an error; for one already on
            // the device the change may wait in the queue.
            if (stillPending == *copy.id)
                throw std::runtime_error("the new password could not be sent to the server");
        } else if (!m_offline) {
            co_await sync().queueProfileSync(idOr(copy, 0));
            if (!self)
                co_return false;
        }
        notifyListeners();
        co_return true;
    } catch (const std::exception &e) {
        if (!self)
            co_return false;
        // Sets the message without fail(), so the status stays as it is: a reset may be made while
        // a user is signed in.
        m_error = QStringLiteral("Password reset failed: ") + errorText(e);
        notifyListeners();
        co_return false;
    }
}

// ---------------------------------------------------------------------------
// Upkeep

QCoro::Task<void> AuthProvider::stampDeviceToken()
{
    const QPointer<AuthProvider> self(this);
    try {
        if (!m_user || isGuest())
            co_return;
        const std::optional<QString> token = NotificationService::instance().getToken();
        // An unchanged token ends here. This method runs after each online or local sign-in and at
        // start-up, so without the test every one of them would rewrite the row and queue a push.
        if (!token || token->isEmpty() || m_user->deviceToken == token)
            co_return;
        UserModel copy = *m_user;
        copy.deviceToken = token;
        co_await db().updateUser(copy);
        if (!self)
            co_return;
        m_user = copy;
        if (!m_offline) {
            co_await sync().queueProfileSync(idOr(copy, 0));
            if (!self)
                co_return;
        }
        notifyListeners();
    } catch (const std::exception &e) {
        ignored(QStringLiteral("Device token not stored"), e);
    }
}

// Takes over changes that others made to the user's row. The id is compared again after the read,
// so a row that arrives after a sign-out or a change of user is dropped.
QCoro::Task<void> AuthProvider::reloadCurrentUser()
{
    const QPointer<AuthProvider> self(this);
    try {
        if (!m_user || !m_user->id || isGuest())
            co_return;
        const qint64 id = *m_user->id;
        const std::optional<UserModel> fresh = co_await db().getUserById(id);
        if (!self)
            co_return;
        if (fresh && m_user && m_user->id == id) {
            m_user = *fresh;
            notifyListeners();
        }
    } catch (const std::exception &e) {
        ignored(QStringLiteral("Current user not reloaded"), e);
    }
}

// Returns false only after it has signed out a deactivated account. Guests, offline sessions, a
// missing answer and errors all return true, so a network fault never ends a session.
QCoro::Task<bool> AuthProvider::ensureActiveAccount()
{
    const QPointer<AuthProvider> self(this);
    if (!m_user || m_offline || isGuest())
        co_return true;
    // The stored status is enough to end the session, so the server isn't asked.
    if (!isActive(m_user->status)) {
        co_await logout();
        if (!self)
            co_return true;
        co_return false;
    }
    const QString email = m_user->email;
    try {
        const bool online = co_await sync().isOnline();
        if (!self || !online)
            co_return true;
        const std::optional<RowMap> row = co_await api().getUserByEmail(email);
        if (!self)
            co_return true;
        // Signed out (or someone else in) meanwhile: the answer is not this device's to store.
        if (!row || !m_user || m_user->email.compare(email, Qt::CaseInsensitive) != 0)
            co_return true;
        const UserModel server = UserModel::fromMap(*row);
        // Tested before adoptServerUser(), so the row of a closed account isn't stored only to be
        // wiped by logout().
        if (!isActive(server.status)) {
            co_await logout();
            if (!self)
                co_return true;
            co_return false;
        }
        const std::optional<qint64> oldId = m_user ? m_user->id : std::nullopt;
        const UserModel stored = co_await adoptServerUser(server);
        if (!self)
            co_return true;
        if (m_user && m_user->email.compare(email, Qt::CaseInsensitive) == 0) {
            // Same rule as in refreshFromServer(): when the rows moved to another id, the saved id
            // moves with them.
            if (stored.id && oldId && *stored.id != *oldId)
                prefs().setInt(kSavedUserId, *stored.id);
            m_user = stored;
            notifyListeners();
        }
        co_return true;
    } catch (const std::exception &e) {
        // No answer keeps the account signed in.
        ignored(QStringLiteral("Account check failed"), e);
        co_return true;
    }
}

// Always ends signed out once the wipe attempt returns to a living provider, even if the tables
// could not be emptied; the wipe is then left to completePendingWipe(). Listeners are told at the
// end, after the tables and the saved keys have been dealt with.
QCoro::Task<void> AuthProvider::logout()
{
    const QPointer<AuthProvider> self(this);
    // First, before the wipe is queued: whatever the engine still waits for from the
    // server for this account is dropped when it comes. Nothing here waits for it.
    sync().beginAccountSession();
    _googleSignOutSafe();
    m_wipeFailed = false;
    try {
        co_await db().clearDeviceCache();
        if (!self)
            co_return;
    } catch (const std::exception &e) {
        diag(QStringLiteral("[AuthProvider] clearDeviceCache error during logout: ") + errorText(e));
        if (!self)
            co_return;
        // Records the failure for this run; the preference below carries it to the next one.
        m_wipeFailed = true;
        try {
            prefs().setBool(kWipePending, true);
        } catch (const PreferenceError &e) {
            ignored(QStringLiteral("Repeat of the local data removal not saved"), e);
        }
    }
    // logout_wipe_pending is left out of these removals: it has to stay until
    // completePendingWipe() has emptied the tables.
    removeQuietly(kSavedUserId);
    removeQuietly(kIsGuestMode);
    removeQuietly(kLastSyncUserId);
    m_user.reset();
    m_status = AuthStatus::unauthenticated;
    m_offline = false;
    notifyListeners();
}

// An absent email, mobile, address or password keeps the old value, and so does a blank password.
// Only the server's e-mail check is guarded: an exception from the database goes to the caller,
// and m_user then still holds the old profile.
QCoro::Task<bool> AuthProvider::updateProfile(QString name, std::optional<QString> email,
                                              std::optional<QString> mobile, std::optional<QString> address,
                                              std::optional<QString> password)
{
    const QPointer<AuthProvider> self(this);
    if (!m_user)
        co_return false;
    const UserModel current = *m_user;
    const QString newEmail = email ? email->trimmed() : current.email;
    // A change of letter case alone is still the same address and skips both checks.
    if (newEmail.compare(current.email, Qt::CaseInsensitive) != 0) {
        const std::optional<UserModel> other = co_await db().getUserByEmail(newEmail);
        if (!self)
            co_return false;
        // A local row under the user's own id is no conflict.
        if (other && other->id != current.id) {
            m_error = kExists;
            notifyListeners();
            co_return false;
        }
        bool takenOnServer = false;
        try {
            bool online = false;
            if (!m_offline)
                online = co_await sync().isOnline();
            // The provider may be gone after either wait in this block; the test behind the catch
            // covers both.
            if (online && self) {
                const std::optional<RowMap> row = co_await api().getUserByEmail(newEmail);
                if (row) {
                    const std::optional<QString> serverId = mapread::text(*row, QStringLiteral("id"));
                    const QString ownId = current.id ? QString::number(*current.id) : QString();
                    // Ids are compared as text: "42" against the user's 42 is the user's own row,
                    // while another id, or a row without one, counts as taken.
                    takenOnServer = !serverId || *serverId != ownId;
                }
            }
        } catch (const std::exception &e) {
            // An unanswered check lets the change go on; the push follows later.
            ignored(QStringLiteral("E-mail check on the server failed"), e);
        }
        if (!self)
            co_return false;
        if (takenOnServer) {
            m_error = kExists;
            notifyListeners();
            co_return false;
        }
    }
    UserModel copy = current;
    copy.name = name;
    copy.email = newEmail;
    if (mobile)
        copy.mobile = mobile;
    if (address)
        copy.address = address;
    if (password && !password->trimmed().isEmpty()) {
        copy.password = co_await m_verifier.make(*password);
        if (!self)
            co_return false;
    }
    co_await db().updateUser(copy);
    if (!self)
        co_return false;
    // Read back under the new e-mail, so m_user matches the stored row, including whatever the
    // write itself changed.
    const auto written = co_await db().getUserByEmail(newEmail);
    if (!self)
        co_return false;
    if (written)
        copy = *written;
    m_user = copy;
    if (!m_offline) {
        co_await sync().queueProfileSync(idOr(copy, 0));
        if (!self)
            co_return false;
    }
    notifyListeners();
    co_return true;
}

// Stores both currencies locally, and queues a profile push unless the session is offline. A guest
// session is offline, so its choice stays on the device.
QCoro::Task<void> AuthProvider::updateCurrencies(qint64 primaryCurrencyId, qint64 secendCurrencyId)
{
    const QPointer<AuthProvider> self(this);
    if (!m_user)
        co_return;
    UserModel copy = *m_user;
    copy.primaryCurrencyId = primaryCurrencyId;
    copy.secendCurrencyId = secendCurrencyId;
    co_await db().updateUser(copy);
    if (!self)
        co_return;
    m_user = copy;
    if (!m_offline) {
        co_await sync().queueProfileSync(idOr(copy, 0));
        if (!self)
            co_return;
    }
    notifyListeners();
}

void AuthProvider::markOnline()
{
    // Ends the offline state of a user who signed in from the local row, so later profile changes
    // are queued for the server again. A guest stays offline.
    if (m_offline && !isGuest()) {
        m_offline = false;
        notifyListeners();
    }
}

void AuthProvider::setCurrentUser(const UserModel &user)
{
    // Replaces the user in memory only: the database, the saved id and the status are left to the
    // caller.
    m_user = user;
    notifyListeners();
}

} // namespace vk
