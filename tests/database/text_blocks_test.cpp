#include "app/database/text_blocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vk;

namespace {

QString plain(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

} // namespace

// Whatever the bytes, a text reads as QString::fromUtf8 reads them, terminated as
// every QString's data is.
TEST(TextBlocksTest, TextsReadAsFromUtf8ReadsThem)
{
    const std::string nul("a\0b", 3);
    const std::string longText(5000, 'x');
    const std::vector<std::string_view> cases = {
        "",           "a",          "2026-03-05T07:04:09.120Z", "Invoice 12",       "\xe0\xa6\x9f\xe0\xa6\xbe",
        "caf\xc3\xa9", "\xff\xfe",  "abc\xe0\xa6",              std::string_view(nul), std::string_view(longText),
        "\x7f",       "\xef\xbb\xbf" "bom",
    };
    TextBlocks blocks(4096);
    std::vector<QString> made;
    for (std::string_view c : cases)
        made.push_back(blocks.make(c));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const QString expected = plain(cases[i]);
        EXPECT_EQ(made[i], expected);
        EXPECT_EQ(made[i].size(), expected.size());
        EXPECT_EQ(made[i].isNull(), expected.isNull());
        EXPECT_EQ(made[i].utf16()[made[i].size()], u'\0');
    }
}

// Every length, with a byte that is not ASCII at any place or none: the fast copy
// takes the text in steps, so each length and place ends or overlaps a step
// differently.
TEST(TextBlocksTest, EveryLengthAndPlaceOfALetterBeyondAscii)
{
    TextBlocks blocks(1 << 16);
    for (int n = 1; n <= 48; ++n) {
        for (int wide = -1; wide < n; ++wide) {
            std::string bytes;
            for (int i = 0; i < n; ++i)
                bytes.push_back(char('a' + i % 26));
            if (wide >= 0)
                bytes[std::size_t(wide)] = '\xe9'; // a lone byte: fromUtf8 makes it U+FFFD
            SCOPED_TRACE(bytes);
            const QString made = blocks.make(bytes);
            EXPECT_EQ(made, plain(bytes));
            EXPECT_EQ(made.utf16()[made.size()], u'\0');
        }
    }
}

// Strings that share a block are independent values: changing one, with its
// neighbours alive or gone and the builder alive or gone, changes only that one and
// gives what the same change gives a plain string.
TEST(TextBlocksTest, ChangingOneTextLeavesTheOthersOfItsBlockAlone)
{
    const std::vector<std::pair<const char *, std::function<void(QString &)>>> changes = {
        {"append", [](QString &s) { s.append(QStringLiteral("-tail-that-is-long-enough")); }},
        {"prepend", [](QString &s) { s.prepend(QStringLiteral("head-")); }},
        {"insert", [](QString &s) { s.insert(2, QStringLiteral("++")); }},
        {"replace", [](QString &s) { s.replace(QLatin1Char('e'), QLatin1Char('E')); }},
        {"chop", [](QString &s) { s.chop(3); }},
        {"remove front", [](QString &s) { s.remove(0, 2); }},
        {"resize longer", [](QString &s) { s.resize(s.size() + 40, QLatin1Char('z')); }},
        {"write a character", [](QString &s) { s[0] = QLatin1Char('#'); }},
        {"squeeze", [](QString &s) { s.squeeze(); }},
        {"reserve", [](QString &s) { s.reserve(1000); s.append(QLatin1Char('!')); }},
        {"clear", [](QString &s) { s.clear(); }},
    };
    enum class Keep { all, onlyChanged, onlyChangedBuilderGone };
    for (const auto &[name, change] : changes) {
        for (Keep keep : {Keep::all, Keep::onlyChanged, Keep::onlyChangedBuilderGone}) {
            SCOPED_TRACE(std::string(name) + " keep " + std::to_string(int(keep)));
            auto blocks = std::make_unique<TextBlocks>(4096);
            std::optional<QString> before = blocks->make("before-text");
            QString changed = blocks->make("the middle one");
            std::optional<QString> after = blocks->make("after-text");
            if (keep != Keep::all) {
                before.reset();
                after.reset();
            }
            if (keep == Keep::onlyChangedBuilderGone)
                blocks.reset();
            QString expected = QStringLiteral("the middle one");
            change(expected);
            const QString copy = changed;
            change(changed);
            EXPECT_EQ(changed, expected);
            EXPECT_EQ(changed.utf16()[changed.size()], u'\0');
            EXPECT_EQ(copy, QStringLiteral("the middle one"));
            if (blocks) {
                // A text made after the change does not land on the changed one.
                const QString next = blocks->make("next-text");
                EXPECT_EQ(next, QStringLiteral("next-text"));
                EXPECT_EQ(changed, expected);
            }
            if (before) {
                EXPECT_EQ(*before, QStringLiteral("before-text"));
            }
            if (after) {
                EXPECT_EQ(*after, QStringLiteral("after-text"));
            }
        }
    }
}

// Many blocks, the strings outliving the builder and going in any order (the
// sanitizer build sees a block freed early or twice).
TEST(TextBlocksTest, TextsOutliveTheirBuilderAndEachOther)
{
    std::vector<QString> texts;
    {
        TextBlocks blocks(4096);
        for (int i = 0; i < 20000; ++i) {
            const std::string t = "entry-" + std::to_string(i);
            texts.push_back(blocks.make(t));
        }
    }
    for (std::size_t i = 0; i < texts.size(); i += 2)
        texts[i] = QString();
    for (std::size_t i = 1; i < texts.size(); i += 2)
        ASSERT_EQ(texts[i], QString::fromStdString("entry-" + std::to_string(i)));
    texts.clear();
}
