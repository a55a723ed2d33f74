#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace vk {

class UrlLauncher;

// The account a desktop Google sign-in came back with.
struct GooglePickedAccount {
    QString email;       // trimmed, lower case, never empty
    QString displayName; // "Google User" when the profile has no name
    QString sub;         // the account's stable id; empty when absent

    bool operator==(const GooglePickedAccount &) const = default;
};

// A failure the sign-in flow detected itself; what() is the message the sign-in
// state shows (one containing "cancelled" means the user backed out).
class GoogleAuthError : public std::runtime_error {
public:
    explicit GoogleAuthError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The desktop OAuth client and Google's endpoints, from the deployment settings.
struct GoogleDesktopConfig {
    QString clientId;
    QString authBase;     // "/o/oauth2/v2/auth" is appended
    QString tokenBase;    // "/token" is appended
    QString userInfoBase; // "/oauth2/v3/userinfo" is appended

    static GoogleDesktopConfig fromDeployment();
};

struct GoogleAuthTimings {
    std::chrono::milliseconds codeWait{300000};
    std::chrono::milliseconds requestLimit{20000};
};

struct GoogleAuthOptions {
    GoogleDesktopConfig config;
    std::shared_ptr<UrlLauncher> launcher; // null: the registered one
    GoogleAuthTimings timings;
};

// Google sign-in through the system browser and a loopback listener (authorisation
// code with PKCE, no client secret). Static operations; nothing outlives a call.
class GoogleAuthService {
public:
    GoogleAuthService() = delete;

    // Raises GoogleAuthError for the flow's own failures and std::runtime_error for
    // transport failures and replies that are not JSON.
    static QCoro::Task<GooglePickedAccount> signInWindows();
    static QCoro::Task<GooglePickedAccount> signInWindows(GoogleAuthOptions options);

    // 64 random bytes in base64url without padding (86 characters).
    static QString _codeVerifier();
    // base64url (no padding) of the SHA-256 of the verifier's characters.
    static QString _codeChallenge(const QString &verifier);

    // Loopback listeners of sign-ins that are running now.
    static int openListeners();
};

} // namespace vk
