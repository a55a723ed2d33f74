/*
 * Runs redactSecrets over texts that echo a secret in different quoting and escaping, and checks
 * that the secret goes, its surroundings stay and a marker appears.
 */
#include "app/utils/redaction.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(Redaction, HidesSecretsInEveryFormATextCanEchoThem)
{
    // The inner quotes matter: SQL doubles them, so a plain search for this key would miss
    // k3y-''quoted''-value.
    const QString key = QStringLiteral("k3y-'quoted'-value");
    // Not in the list of known secrets passed below, so it must be recognised by its form alone.
    const QString verifier = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
    struct Case {
        QString text;
        QString mustGo;   // may not survive
        QString mustStay; // context that must survive
    };
    // Several cases look for the secret's tail: a match ending at the first escaped quote of
    // "plain \"pin\" 1234" would leave 1234 behind.
    const Case cases[] = {
        {QStringLiteral("Invalid API key: ") + key, key, QStringLiteral("Invalid API key: ")},
        {QStringLiteral("near 'k3y-''quoted''-value'"), QStringLiteral("quoted''-value"), QStringLiteral("near '")},
        {QStringLiteral(R"({"api":"k3y-'quoted'-value","x":1})"), QStringLiteral("quoted'-value"),
         QStringLiteral(R"("x":1)")},
        {QStringLiteral(R"({"name":"A","password":"plain \"pin\" 1234"})"), QStringLiteral("1234"),
         QStringLiteral(R"("name":"A")")},
        {QStringLiteral(R"(SQL error near password = 'se''cret', name='B')"), QStringLiteral("cret"),
         QStringLiteral("name='B'")},
        {QStringLiteral(R"({\"password\":\"4321\"})"), QStringLiteral("4321"), QStringLiteral("password")},
        {QStringLiteral("Duplicate entry '") + verifier + QStringLiteral("' for key"), QStringLiteral("aGFzaA"),
         QStringLiteral("' for key")},
    };
    for (const Case &c : cases) {
        const QString out = redactSecrets(c.text, {key});
        EXPECT_FALSE(out.contains(c.mustGo)) << out.toStdString();
        EXPECT_TRUE(out.contains(c.mustStay)) << out.toStdString();
        // Catches a secret that was dropped without a marker, which both checks above would
        // accept.
        EXPECT_TRUE(out.contains(QStringLiteral("[redacted]"))) << out.toStdString();
    }
    // Ordinary texts pass unchanged; a secret too short to be one is left alone.
    EXPECT_EQ(redactSecrets(QStringLiteral("HTTP error 500"), {QStringLiteral("50")}), QStringLiteral("HTTP error 500"));
}

} // namespace
} // namespace vk
