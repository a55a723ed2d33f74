/*
 * Checks how support contacts are read from the server's app_settings table and how the last good
 * set is kept as JSON text in the preferences. load() runs the service, setting() plants a server
 * row and cached() reads the stored text back, so the answer and the cache can be compared as
 * maps. A failed query, a passed limit or a result with nothing usable has to be answered from the
 * cache without touching it; the preferences' write counter proves the latter.
 */
#include "app/services/support_service.h"
#include "tests/api/api_fixture.h"
#include "tests/support/log_capture.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

namespace vk::test {
namespace {

using Contacts = QMap<QString, QString>;
const QString kCache = QStringLiteral("support_contacts");

class Support : public ApiFixture {
protected:
    // The default limit is generous so that ordinary loads end by themselves; the fallback cases
    // pass 300 ms.
    Contacts load(std::chrono::milliseconds limit = 5s)
    {
        return run(SupportService::loadContacts(*api, *prefs, limit));
    }
    void setting(const QString &key, const QString &value)
    {
        server.insertRow(QStringLiteral("app_settings"), RowMap{{"setting_key", key}, {"setting_value", value}});
    }
    // Gives an empty map when nothing is stored, and also when the text is not a JSON object,
    // because the failed parse yields an empty object.
    Contacts cached()
    {
        const auto text = prefs->getString(kCache);
        Contacts out;
        if (!text)
            return out;
        const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), it.value().toString());
        return out;
    }
};

TEST_F(Support, ReadsEachKeyByConditionAndKeepsTheTrimmedSet)
{
    setting(QStringLiteral("suport_phone"), QStringLiteral("  +880 1711 000000 "));
    setting(QStringLiteral("suport_facebook"), QStringLiteral("https://facebook.example/varno"));
    setting(QStringLiteral("suport_email"), QStringLiteral("   "));
    // This row sits in the same table but is not a contact key, so its value must reach neither
    // the answer nor the cache. The blank e-mail above is dropped as well.
    setting(QStringLiteral("email_smtp"), QStringLiteral("smtp://secret"));

    const Contacts expected{{"suport_phone", "+880 1711 000000"}, {"suport_facebook", "https://facebook.example/varno"}};
    EXPECT_EQ(load(), expected);
    EXPECT_EQ(cached(), expected);

    // One condition query per key; the whole table is never asked for.
    EXPECT_EQ(server.requestCount(QStringLiteral("GetAllRows")), 0);
    QStringList asked;
    for (const JournalEntry &e : server.journal(QStringLiteral("GetConditionRows"), QStringLiteral("app_settings")))
        asked.append(e.request.value("conditions").toArray().at(0).toObject().value("columnValue").toString());
    QStringList keys = SupportService::contactKeys();
    // The order of the queries is not part of the rule, so both lists are sorted. A key asked for
    // twice would still make them differ.
    asked.sort();
    keys.sort();
    EXPECT_EQ(asked, keys);

    // The operator clears one key: the fresh set replaces the cached one whole.
    server.clearTable(QStringLiteral("app_settings"));
    setting(QStringLiteral("suport_phone"), QStringLiteral("+880 1711 000000"));
    const Contacts phoneOnly{{"suport_phone", "+880 1711 000000"}};
    EXPECT_EQ(load(), phoneOnly);
    EXPECT_EQ(cached(), phoneOnly);

    // ...and clears them all: the last good set stays.
    server.clearTable(QStringLiteral("app_settings"));
    setting(QStringLiteral("suport_website"), QStringLiteral(" "));
    // Counting writes catches even a rewrite of the same text, which comparing the cached content
    // would miss.
    const int writes = prefs->writes;
    EXPECT_EQ(load(), phoneOnly);
    EXPECT_EQ(prefs->writes, writes);
}

struct CacheCase {
    const char *name;
    std::optional<FakeFault> fault;
    std::optional<QString> cache; // the stored preference
    Contacts expected;
};

void PrintTo(const CacheCase &c, std::ostream *os)
{
    *os << c.name;
}

class SupportFallback : public Support, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(SupportFallback, AnswersFromTheCache)
{
    const CacheCase &c = GetParam();
    // The server holds a number that no case expects, so an answer taken from the server would be
    // noticed.
    setting(QStringLiteral("suport_phone"), QStringLiteral("+880 9999"));
    if (c.fault)
        server.addFault(QStringLiteral("GetConditionRows"), {}, *c.fault);
    if (c.cache)
        prefs->setString(kCache, *c.cache);
    // Read after the cache was planted, so that only writes by the service can change it.
    const int writes = prefs->writes;
    EXPECT_EQ(load(300ms), c.expected);
    EXPECT_EQ(prefs->writes, writes);
}

// Cached text is filtered like a fresh answer: the e-mail is trimmed, the empty phone and the
// unknown key are dropped, and the number 8801711 is read as text.
const QString kGoodCache = QStringLiteral(R"({"suport_email":" help@example.com ","suport_phone":"","other":"x","suport_whatsapp":8801711})");
const Contacts kFromGoodCache{{"suport_email", "help@example.com"}, {"suport_whatsapp", "8801711"}};

// With limit(1) a single query fails and the others succeed, yet the whole set comes from the
// cache; a partial set would look as if the operator had cleared a key. A cache that cannot be
// read counts as an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupportFallback,
    ::testing::Values(
        CacheCase{"FirstUseOffline", FakeFault::dropped(), std::nullopt, {}},
        CacheCase{"Unreachable", FakeFault::httpStatus(500), kGoodCache, kFromGoodCache},
        CacheCase{"OneQueryFails", FakeFault::failed("Table locked").limit(1), kGoodCache, kFromGoodCache},
        CacheCase{"SlowerThanTheLimit", FakeFault::delayed(1000ms), kGoodCache, kFromGoodCache},
        CacheCase{"CorruptCacheCountsAsNone", FakeFault::httpStatus(500), QStringLiteral("{not json"), {}},
        CacheCase{"CacheNotAnObject", FakeFault::httpStatus(500), QStringLiteral("[1]"), {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vk::test
