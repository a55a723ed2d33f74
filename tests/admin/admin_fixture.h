#pragma once

#include "app/screens/admin/admin_home_screen.h"
#include "tests/fakes/fake_push_endpoints.h"
#include "tests/shell/screen_fixture.h"
#include "tests/support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace vk::test {

// One RSA key for the run, made here: no key file exists anywhere.
inline const QString &testKeyPem()
{
    static const QString pem = [] {
        EVP_PKEY *key = EVP_RSA_gen(2048);
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        QString text = QString::fromLatin1(data, size);
        BIO_free(bio);
        EVP_PKEY_free(key);
        return text;
    }();
    return pem;
}

// A service-account document with its members in a non-sorted order.
inline QString serviceAccountDocument(const QString &projectId = FakePushEndpoints::kProjectId)
{
    QString pem = testKeyPem();
    pem.replace(u'\n', QStringLiteral("\\n"));
    return QStringLiteral(R"({"type":"service_account","project_id":")") + projectId
           + QStringLiteral(R"(","private_key":")") + pem
           + QStringLiteral(R"(","client_email":"push@vk-test-project.iam.example"})");
}

// The administration screens on a signed-in device against the fake server.
class AdminFixture : public ScreenFixture {
public:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        signInAs(QStringLiteral("admin"));
    }

    void TearDown() override
    {
        toastPoll.stop();
        // Reloads a screen started after its last save end before the device goes.
        (void)QTest::qWaitFor([this] { return device->api->pendingOperations() == 0; }, 5000);
        ScreenFixture::TearDown();
    }

    void signInAs(const std::optional<QString> &role)
    {
        UserModel user;
        user.id = 7;
        user.email = QStringLiteral("boss@example.com");
        user.name = QStringLiteral("Boss");
        user.role = role;
        scope->auth().setCurrentUser(user);
    }

    AdminOptions options() const
    {
        return {.pushEndpoints = PushEndpoints{.pushBase = push.pushBase(), .tokenEndpoint = push.tokenUrl(),
                                               .requestLimit = std::chrono::seconds(5)}};
    }

    // Types into a line edit found by its own object name.
    void typeInto(const char *name, const QString &text) const
    {
        auto *edit = find<QLineEdit>(name);
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // Every CreateRows the fake saw for a table, as column → value.
    QList<QMap<QString, QString>> writes(const QString &table) const
    {
        QList<QMap<QString, QString>> out;
        for (const JournalEntry &e : server.journal(QStringLiteral("CreateRows"), table)) {
            QMap<QString, QString> row;
            const QJsonArray columns = e.request.value(QStringLiteral("columns")).toArray();
            const QJsonArray values = e.request.value(QStringLiteral("values")).toArray();
            for (qsizetype i = 0; i < columns.size(); ++i)
                row.insert(columns[i].toString(), values[i].toVariant().toString());
            out << row;
        }
        return out;
    }

    // Every line written and every toast shown while the test ran.
    QStringList seenTexts() const
    {
        QStringList texts = log.lines();
        texts << toasts;
        return texts;
    }
    void recordToasts()
    {
        QObject::connect(&toastPoll, &QTimer::timeout, [this] {
            const QString t = toast();
            if (!t.isEmpty() && (toasts.isEmpty() || toasts.last() != t))
                toasts << t;
        });
        toastPoll.start(5);
    }
    // No part of the key and no verifier in anything seen.
    void expectNoSecrets(const QStringList &extra = {}) const
    {
        QStringList secrets = extra;
        for (const QString &line : testKeyPem().split(u'\n'))
            if (!line.isEmpty() && !line.startsWith(QLatin1String("-----")))
                secrets << line;
        for (const QString &text : seenTexts())
            for (const QString &secret : secrets)
                EXPECT_FALSE(text.contains(secret)) << text.toStdString();
    }

    LogCapture log;
    FakePushEndpoints push;
    QStringList toasts;
    QTimer toastPoll;
};

} // namespace vk::test
