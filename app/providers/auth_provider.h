#pragma once

#include "app/models/user_model.h"
#include "app/services/password_verifier.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vk {

class AdsService;
class ApiClient;
class DBHelper;
class PreferenceStore;
class SyncService;
struct GooglePickedAccount;

enum class AuthStatus { unauthenticated, authenticating, authenticated, error };

// The desktop Google flow: answers the picked account or raises an error whose text the
// sign-in state shows (one containing "cancelled" is a quiet return to signed out).
using GoogleSignInFn = std::function<QCoro::Task<GooglePickedAccount>()>;

struct AuthProviderOptions {
    DBHelper *db = nullptr;                         // null: DBHelper::instance()
    SyncService *sync = nullptr;                    // null: SyncService::instance()
    ApiClient *api = nullptr;                       // null: the process's client at each call
    std::shared_ptr<PreferenceStore> preferences{}; // null: the process store
    AdsService *ads = nullptr;                      // null: AdsService::instance()
    PasswordCost passwordCost = PasswordCost::moderate();
    GoogleSignInFn googleSignIn{};                  // null: GoogleAuthService::signInWindows
    // How long a restored sign-in waits for a queued profile push.
    std::chrono::milliseconds profilePushLimit{8000};
};

struct LoginFlags {
    // False when the sign-in screen asks the user about restoring: the background work
    // after an online sign-in then never restores by itself.
    bool autoRestore = true;
};

// Who is signed in. Every screen reads it; every change is announced through `changed`.
// The sign-in flows (login, registerUser, signInWithGoogle, resetPassword) never throw:
// each failure ends in `errorMessage`. The other operations pass database and
// preference errors on, except where noted.
class AuthProvider : public QObject {
    Q_OBJECT
public:
    explicit AuthProvider(AuthProviderOptions options = {}, QObject *parent = nullptr);
    ~AuthProvider() override;

    const std::optional<UserModel> &currentUser() const { return m_user; }
    AuthStatus status() const { return m_status; }
    const std::optional<QString> &errorMessage() const { return m_error; }
    bool isOfflineMode() const { return m_offline; }
    bool isAuthenticated() const { return m_status == AuthStatus::authenticated || m_offline; }
    bool isGuest() const;
    // The last sign-out could not empty the local tables; the next start repeats it.
    bool localDataRemovalFailed() const { return m_wipeFailed; }

    // Start-up.
    QCoro::Task<void> checkSavedSession();
    // How the background work of a restored sign-in (server refresh, synchronisation
    // run, device stamp) begins; unset, it begins at once. The start-up holds it until
    // its first screen is drawn, so it does not queue ahead of the start's own requests.
    void setRestoreWorkStarter(std::function<void(std::function<void()>)> starter)
    {
        m_restoreStarter = std::move(starter);
    }
    // The start-up sequence failed: nothing is signed in in memory (preferences stay).
    void resetSignIn();

    // Sign-in flows.
    QCoro::Task<bool> login(QString email, QString password, LoginFlags flags = {});
    QCoro::Task<bool> registerUser(QString name, QString email, QString password, QString mobile, QString address,
                                   qint64 primaryCurrencyId, qint64 secendCurrencyId);
    QCoro::Task<void> continueAsGuest();
    QCoro::Task<bool> signInWithGoogle();
    QCoro::Task<bool> resetPassword(QString email, QString newPassword);

    // Upkeep.
    QCoro::Task<void> stampDeviceToken();
    QCoro::Task<void> reloadCurrentUser();
    QCoro::Task<bool> ensureActiveAccount();
    QCoro::Task<void> logout();
    QCoro::Task<bool> updateProfile(QString name, std::optional<QString> email = std::nullopt,
                                    std::optional<QString> mobile = std::nullopt,
                                    std::optional<QString> address = std::nullopt,
                                    std::optional<QString> password = std::nullopt);
    QCoro::Task<void> updateCurrencies(qint64 primaryCurrencyId, qint64 secendCurrencyId);
    void markOnline();
    void setCurrentUser(const UserModel &user);

    // Background work started here and still running (for an orderly shutdown).
    int backgroundTasks() const { return m_background; }

    // The in-memory guest with the given name.
    static UserModel guestUser(const QString &name);

Q_SIGNALS:
    void changed();

private:
    void notifyListeners();
    void fail(const QString &message);
    void signedIn(const UserModel &user, bool offline);
    QCoro::Task<bool> signInOnline(UserModel server, QString password, bool legacy, LoginFlags flags);
    QCoro::Task<UserModel> adoptServerUser(UserModel server);
    QCoro::Task<void> refreshWhenOnline(QString email);
    QCoro::Task<void> refreshFromServer(QString email);
    QCoro::Task<void> restoreOrBackup(qint64 userId, QString email, bool autoRestore);
    QCoro::Task<void> followReassignment(qint64 oldId, qint64 newId);
    QCoro::Task<void> completePendingWipe();
    void _googleSignOutSafe() {}
    void removeQuietly(const QString &key);
    template <class T>
    void background(QCoro::Task<T> task);
    void startRestoreWork(std::function<void()> work);

    DBHelper &db() const { return *m_db; }
    SyncService &sync() const { return *m_sync; }
    ApiClient &api() const;
    PreferenceStore &prefs() const;

    DBHelper *m_db;
    SyncService *m_sync;
    ApiClient *m_api;
    std::shared_ptr<PreferenceStore> m_prefs;
    AdsService *m_ads;
    PasswordVerifier m_verifier;
    GoogleSignInFn m_google;
    std::chrono::milliseconds m_profilePushLimit;
    std::function<void(std::function<void()>)> m_restoreStarter;

    std::optional<UserModel> m_user;
    AuthStatus m_status = AuthStatus::unauthenticated;
    std::optional<QString> m_error;
    bool m_offline = false;
    bool m_wipeFailed = false;
    int m_background = 0;
};

} // namespace vk
