/*
 * Takes PINs through PasswordVerifier and back: make turns a PIN into a text, and check must say
 * both whether a typed PIN fits the stored text and whether that text was a legacy plain value. A
 * table of typed and stored pairs covers the outcomes, then the verifier text itself is looked at,
 * and last a text made at one cost is checked at another. Both calls yield tasks, so runTask
 * drives each to its end before anything is asserted.
 */
#include "app/services/password_verifier.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace vk::test {
namespace {

// Argon2 is slow by design, and the table alone runs it several times, so the shared object uses
// the minimum cost.
const PasswordVerifier kFast(PasswordCost::minimum());

PasswordCheck check(const QString &typed, const QString &stored)
{
    return runTask(kFast.check(typed, stored));
}

TEST(PasswordVerifier, ChecksAgainstVerifiersAndLegacyValues)
{
    const QString verifier = runTask(kFast.make(QStringLiteral("4821")));
    struct Case {
        const char *what;
        QString typed;
        QString stored;
        bool matches;
        bool legacy;
    };
    // The legacy flag goes only with a match, so a wrong PIN against a plain value expects false
    // twice. Typing a stored text that starts with $ must not match either, or the stored text
    // would itself work as a PIN.
    const Case cases[] = {
        {"verifier, same PIN", QStringLiteral("4821"), verifier, true, false},
        {"verifier, PIN typed with blanks", QStringLiteral(" 4821 "), verifier, true, false},
        {"verifier, other PIN", QStringLiteral("4822"), verifier, false, false},
        {"verifier, empty typed", QString(), verifier, false, false},
        {"legacy plain value", QStringLiteral("4821"), QStringLiteral("4821"), true, true},
        {"legacy value stored with blanks", QStringLiteral("4821"), QStringLiteral(" 4821\n"), true, true},
        {"legacy, other PIN", QStringLiteral("4822"), QStringLiteral("4821"), false, false},
        {"legacy, prefix only", QStringLiteral("482"), QStringLiteral("4821"), false, false},
        {"empty stored, empty typed", QString(), QString(), false, false},
        {"blank stored, blank typed", QStringLiteral("  "), QStringLiteral("  "), false, false},
        {"broken verifier typed literally", QStringLiteral("$argon2id$garbage"), QStringLiteral("$argon2id$garbage"),
         false, false},
        {"other hash form typed literally", QStringLiteral("$2y$10$abc"), QStringLiteral("$2y$10$abc"), false, false},
        {"the verifier itself typed", verifier, verifier, false, false},
        {"non-ASCII legacy", QStringLiteral("৪৮২১"), QStringLiteral("৪৮২১"), true, true},
    };
    for (const Case &c : cases) {
        const PasswordCheck r = check(c.typed, c.stored);
        EXPECT_EQ(r.matches, c.matches) << c.what;
        EXPECT_EQ(r.legacy, c.legacy) << c.what;
    }
}

TEST(PasswordVerifier, VerifiersAreSaltedArgon2idAndHoldNoPin)
{
    const QString a = runTask(kFast.make(QStringLiteral("4821")));
    const QString b = runTask(kFast.make(QStringLiteral(" 4821 ")));
    EXPECT_TRUE(a.startsWith(QLatin1String("$argon2id$"))) << a.toStdString();
    // Equal PINs after trimming still give different texts, because each make call salts afresh.
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains(QLatin1String("4821")));
    EXPECT_TRUE(PasswordVerifier::isVerifier(a));
    // Both were made from the trimmed PIN, so each accepts it.
    EXPECT_TRUE(check(QStringLiteral("4821"), b).matches);
}

TEST(PasswordVerifier, CheckReadsTheCostFromTheStoredText)
{
    // Made at the default cost, checked by a verifier object set to the minimum.
    const QString strong = runTask(PasswordVerifier().make(QStringLiteral("7315")), std::chrono::seconds(30));
    // Argon2 counts memory in KiB, so this is 256 MiB and 3 passes.
    EXPECT_TRUE(strong.contains(QLatin1String("m=262144,t=3"))) << strong.toStdString();
    EXPECT_TRUE(check(QStringLiteral("7315"), strong).matches);
}

} // namespace
} // namespace vk::test
