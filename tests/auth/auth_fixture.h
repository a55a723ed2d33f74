/*
 * Gives the sign-in tests a device and a sign-in provider wired to the fake server, with helpers
 * that plant accounts on either side and read them back. The provider holds raw pointers into the
 * device, so the device is built first and a new device needs a new provider. Sign-in leaves work
 * running in the background, so settle() has to come before a provider is destroyed or a final
 * state is read.
 */
#pragma once

#include "app/providers/auth_provider.h"
#include "app/services/ads_service.h"
#include "app/services/password_verifier.h"
#include "tests/sync/sync_fixture.h"

namespace vk::test {

// One device with its sign-in state, talking to the fake server. Verifiers are made at
// the minimum cost so the tests stay fast.
class AuthFixture : public SyncFixture {
protected:
    void SetUp() override
    {
        device = std::make_unique<Device>(server);
        auth = makeAuth();
    }

    void TearDown() override
    {
        // Background tasks still use the provider and the device, so they have to end before the
        // provider goes.
        settle();
        auth.reset();
    }

    // Calling this again over the same device gives a second provider that shares its database and
    // preferences, much like a restart of the app.
    std::unique_ptr<AuthProvider> makeAuth(GoogleSignInFn google = {})
    {
        return std::make_unique<AuthProvider>(AuthProviderOptions{
            .db = device->db.get(),
            .sync = device->sync.get(),
            .api = device->api.get(),
            .preferences = device->prefs,
            .ads = &ads,
            .passwordCost = PasswordCost::minimum(),
            .googleSignIn = std::move(google),
            .profilePushLimit = std::chrono::milliseconds(1500),
        });
    }

    // Waits for the work the sign-in state and the engine started in the background.
    void settle()
    {
        // Tolerates a missing provider and gives up after 15 seconds. Only the provider in auth is
        // watched; a test that makes another one has to wait for that itself.
        waitFor([this] { return (!auth || auth->backgroundTasks() == 0) && device->sync->activeOperations() == 0; },
                std::chrono::seconds(15));
    }

    static QString verifierOf(const QString &pin) { return runTask(fast.make(pin)); }
    // The format is tested first, so a plain-text password equal to the pin does not count as a
    // verifier.
    static bool holdsVerifierOf(const QString &stored, const QString &pin)
    {
        return PasswordVerifier::isVerifier(stored) && runTask(fast.check(pin, stored)).matches;
    }

    // A server account; answers its id.
    qint64 serverUser(const QString &email, const QString &password, const QString &status = QStringLiteral("active"),
                      std::optional<qint64> id = std::nullopt, const QString &name = QStringLiteral("Server Name"))
    {
        RowMap row{{QStringLiteral("uuid"), newUuid()},
                   {QStringLiteral("email"), email},
                   {QStringLiteral("name"), name},
                   {QStringLiteral("password"), password},
                   {QStringLiteral("status"), status},
                   {QStringLiteral("created_at"), QStringLiteral("2025-11-02 09:15:00.000")},
                   {QStringLiteral("updated_at"), QStringLiteral("2026-01-01T00:00:00.000Z")}};
        // Without an id the row goes in without one, and the id that insertRow answers is the one
        // to use.
        if (id)
            row.set(QStringLiteral("id"), *id);
        return server.insertRow(QStringLiteral("users"), row);
    }

    void localUser(qint64 id, const QString &email, const QString &password,
                   const QString &status = QStringLiteral("active"), const QString &name = QStringLiteral("Local Name"))
    {
        UserModel user{.id = id, .email = email, .name = name, .password = password, .status = status};
        run(device->db->insertUser(user));
    }

    std::optional<UserModel> localRow(const QString &email) { return run(device->db->getUserByEmail(email)); }

    // Ignores letter case in the address and answers a copy of the first match, so a snapshot
    // stays as it was when the server's row changes.
    std::optional<RowMap> serverRowByEmail(const QString &email) const
    {
        for (const RowMap &row : server.rows(QStringLiteral("users")))
            if (text(row, "email").compare(email, Qt::CaseInsensitive) == 0)
                return row;
        return std::nullopt;
    }

    std::optional<qint64> prefInt(const char *key) { return device->prefs->getInt(QString::fromLatin1(key)); }
    std::optional<bool> prefBool(const char *key) { return device->prefs->getBool(QString::fromLatin1(key)); }

    // Static so that the static helpers above can use it without a fixture object.
    inline static const PasswordVerifier fast{PasswordCost::minimum()};
    // Members are destroyed in reverse order, so the provider, declared last, goes before the
    // device and the advertising service it points to.
    AdsService ads;
    std::unique_ptr<Device> device;
    std::unique_ptr<AuthProvider> auth;
};

inline const QString kEmail = QStringLiteral("owner@example.com");
inline const QString kPin = QStringLiteral("4821");
inline const QString kOtherPin = QStringLiteral("9053");

} // namespace vk::test
