/*
 * Checks the functions that find links in a note and the search over notes, without a window or a
 * database. `splitLinks` cuts a text into typed pieces; `linkUri` turns one piece into a URL to
 * open, or into nothing, and `linkedHtml` turns the list into rich text. The tests are mostly
 * tables of inputs with their exact results.
 */
#include "app/screens/notes/note_links.h"
#include "app/screens/notes/notes_screen.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using Kind = LinkPiece::Kind;

LinkPiece text(const char *t) { return {Kind::text, QString::fromUtf8(t), {}}; }
LinkPiece web(const char *shown, const char *address) { return {Kind::web, QString::fromUtf8(shown), QString::fromUtf8(address)}; }
LinkPiece mail(const char *shown, const char *address) { return {Kind::email, QString::fromUtf8(shown), QString::fromUtf8(address)}; }
// A phone piece carries the number as written in both fields; spaces and brackets are dropped only
// when `linkUri` builds the URL.
LinkPiece phone(const char *n) { return {Kind::phone, QString::fromUtf8(n), QString::fromUtf8(n)}; }

struct SplitCase {
    const char *input;
    QList<LinkPiece> pieces;
};

TEST(NoteLinks, SplitsTextIntoPieces)
{
    const SplitCase cases[] = {
        {"call +1 (2) 3 now", {text("call "), phone("+1 (2) 3"), text(" now")}},
        {"12 apples", {phone("12"), text(" apples")}},
        {"bKash +880 1712-345678 ok", {text("bKash "), phone("+880 1712-345678"), text(" ok")}},
        {"see www.shop.example.", {text("see "), web("www.shop.example", "http://www.shop.example"), text(".")}},
        {"https://a.example/x?y=1 done", {web("a.example/x?y=1", "https://a.example/x?y=1"), text(" done")}},
        {"HTTP://A.EXAMPLE", {web("HTTP://A.EXAMPLE", "HTTP://A.EXAMPLE")}},
        {"mail rahim@shop.example.com", {text("mail "), mail("rahim@shop.example.com", "rahim@shop.example.com")}},
        {"mailto:a@b.example", {mail("mailto:a@b.example", "a@b.example")}},
        // Digits inside a web address are the address's, not a phone number.
        {"https://x.example/2024/05", {web("x.example/2024/05", "https://x.example/2024/05")}},
        // Looks like a link but is not one.
        {"wwwexample and a@b and 7", {text("wwwexample and a@b and 7")}},
        {"", {}},
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(splitLinks(QString::fromUtf8(c.input)), c.pieces) << c.input;
}

TEST(NoteLinks, OnlySafeSchemesComeOut)
{
    struct Case {
        LinkPiece piece;
        std::optional<QString> url;
    };
    // A phone URL keeps only the plus sign and the digits, so "+1 (2) 3" becomes `tel:+123` and
    // "()-" gives nothing. For web pieces the address decides, not the shown text: another scheme
    // or a missing host gives no URL.
    const Case cases[] = {
        {phone("+1 (2) 3"), QStringLiteral("tel:+123")},
        {phone("12"), QStringLiteral("tel:12")},
        {phone("()-"), std::nullopt},
        {web("www.a.example", "http://www.a.example"), QStringLiteral("http://www.a.example")},
        {web("x", "HTTP://A.EXAMPLE"), QStringLiteral("http://a.example")},
        {web("x", "javascript:alert(1)"), std::nullopt},
        {web("x", "https://"), std::nullopt},
        {mail("a@b.example", "a@b.example"), QStringLiteral("mailto:a@b.example")},
        {text("plain"), std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QUrl> url = linkUri(c.piece);
        // This has to stop the test on a mismatch, because the expected URL is read below whenever
        // there is an actual one.
        ASSERT_EQ(url.has_value(), c.url.has_value()) << c.piece.address.toStdString();
        // `QUrl` writes scheme and host in lower case, so the comparison ignores case.
        if (url)
            EXPECT_EQ(url->toString().toLower(), c.url->toLower());
        if (url)
            EXPECT_TRUE(QStringList({"http", "https", "tel", "mailto"}).contains(url->scheme().toLower()));
    }
}

TEST(NoteLinks, RichTextEscapesTheNote)
{
    const QString html = linkedHtml(splitLinks(QStringLiteral("<b>x</b> https://a.example")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    // The link target is a number, not the address. In this text the link is the piece at index 1,
    // after the escaped text at index 0.
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"#1\"")));
}

// Either field can be left null, which is different from empty; the other fields keep their
// defaults.
NoteModel note(std::optional<QString> title, std::optional<QString> content)
{
    NoteModel n;
    n.title = std::move(title);
    n.content = std::move(content);
    return n;
}

TEST(NotesSearch, MatchesTitleOrContentIgnoringCase)
{
    const QList<NoteModel> notes{
        note(QStringLiteral("Shopping"), std::nullopt),    // 0
        note(std::nullopt, QStringLiteral("abc list")),    // 1
        note(std::nullopt, std::nullopt),                  // 2
        note(QStringLiteral("Rent"), QStringLiteral("x")), // 3
    };
    struct Case {
        const char *query;
        QList<int> shown;
    };
    // An empty query keeps every note, even the one with neither title nor content. Any other
    // query needs a field that contains it, so null fields never match.
    const Case cases[] = {
        {"", {0, 1, 2, 3}},
        {"ABC", {1}},
        {"shop", {0}},
        {" ", {1}}, // not trimmed: only texts holding a blank
        {"zzz", {}},
    };
    for (const Case &c : cases) {
        // The expected list is built from indexes in ascending order, so a result in another order
        // would fail.
        QList<NoteModel> expected;
        for (int i : c.shown)
            expected.append(notes[i]);
        EXPECT_EQ(notesMatching(notes, QString::fromUtf8(c.query)), expected) << c.query;
    }
}

} // namespace
} // namespace vk
