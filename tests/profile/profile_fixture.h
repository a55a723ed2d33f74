/*
 * Prepares a stored, signed-in owner with loaded currencies and gives the profile tests their way
 * into the screen and its dialogs. SetUp writes the owner to the device database and makes the row
 * read back the current user; open() then builds the screen around the fake PIN check. Results can
 * be read at three points: stored() for the database row, userPushes() for what reached the server
 * and shownText() for the labels.
 */
#pragma once

#include "app/providers/currency_provider.h"
#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/profile/profile_screen.h"
#include "platform/fakes/fake_file_selector.h"
#include "tests/shell/screen_fixture.h"

#include <QCoroTimer>
#include <QJsonArray>

namespace vk::test {

inline const QString kOwnerEmail = QStringLiteral("owner@example.com");
inline const QString kPin = QStringLiteral("4821");

// Answers whether the typed PIN is kPin, after an optional delay; keeps every call.
struct FakePinVerifier {
    // Each pair holds the typed PIN first, then the stored password text it was to be checked
    // against.
    QList<std::pair<QString, QString>> calls;
    std::chrono::milliseconds delay{0};

    // The returned function points back to this verifier, which therefore has to outlive the
    // screens that use it.
    PinCheck check()
    {
        return [this](QString typed, QString stored) -> QCoro::Task<bool> {
            // Noted before the delay, so a check that is still waiting already counts.
            calls.append({typed, stored});
            if (delay.count() > 0)
                co_await QCoro::sleepFor(delay);
            co_return typed == kPin;
        };
    }
};

// The profile of a signed-in online user (id 7) on one device against the fake server.
class ProfileFixture : public ScreenFixture {
public:
    static constexpr qint64 kUser = 7;

    void SetUp() override
    {
        ScreenFixture::SetUp();
        owner = UserModel{.id = kUser,
                          .email = kOwnerEmail,
                          .name = QStringLiteral("Rahim"),
                          .mobile = QStringLiteral("+880 1711 000000"),
                          .address = QStringLiteral("Dhaka"),
                          .password = runTask(PasswordVerifier(PasswordCost::minimum()).make(kPin))};
        // The owner is replaced by the row as the database returns it, because tests compare
        // stored() with the whole owner.
        owner = *runTask(device->db->getUserById(runTask(device->db->insertUser(owner))));
        scope->auth().setCurrentUser(owner);
        runTask(scope->currencies().loadCurrencies({16, 207}));
    }

    void TearDown() override
    {
        // Sync operations still running would otherwise use the device while the base class takes
        // it down.
        waitFor([this] { return device->sync->activeOperations() == 0; }, 10s);
        ScreenFixture::TearDown();
    }

    ProfileScreen *open(ProfileScreenOptions options = {})
    {
        if (!options.checkPin)
            options.checkPin = verifier.check();
        auto *screen = new ProfileScreen(*scope, std::move(options));
        nav().push(screen);
        return screen;
    }

    template <class D>
    D *openDialog(const char *button, const char *name)
    {
        click(button);
        EXPECT_TRUE(waitForDialog(name)) << name;
        // Null when no such dialog opened or it has another type; the failed expectation above
        // does not stop the test.
        return qobject_cast<D *>(dialog(name));
    }

    std::optional<UserModel> stored() const { return runTask(device->db->getUserById(kUser)); }

    // The user rows this device sent, as column → value.
    QList<QMap<QString, QString>> userPushes() const
    {
        QList<QMap<QString, QString>> out;
        for (const JournalEntry &e : server.journal(QStringLiteral("CreateRows"), QStringLiteral("users"))) {
            QMap<QString, QString> row;
            const QJsonArray columns = e.request.value(QStringLiteral("columns")).toArray();
            const QJsonArray values = e.request.value(QStringLiteral("values")).toArray();
            // Columns and values belong together by position. A column that was not sent gets no
            // key, so contains() tells it from one sent with an empty value.
            for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i)
                row.insert(columns[i].toString(), values[i].toVariant().toString());
            out << row;
        }
        return out;
    }

    QString shownText(const char *name) const
    {
        auto *label = find<ElidedLabel>(name);
        // A missing label gives a text that no test expects, so the comparison fails instead of
        // crashing.
        return label ? label->text() : QStringLiteral("<none>");
    }

    UserModel owner;
    FakePinVerifier verifier;
};

} // namespace vk::test
