#include "app/database/text_blocks.h"

#include <gtest/gtest.h>

#include <QHash>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace vk;

namespace {

QString plain(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

} // namespace

// Whatever the bytes, a text reads as QString::fromUtf8 reads them, in the blocks or
// in one of its own.
TEST(TextBlocksTest, TextsReadAsFromUtf8ReadsThem)
{
    const std::string nul("a\0b", 3);
    const std::string longText(5000, 'x');
    const std::vector<std::string_view> cases = {
        "",           "a",          "2026-03-05T07:04:09.120Z", "Invoice 12",       "\xe0\xa6\x9f\xe0\xa6\xbe",
        "caf\xc3\xa9", "\xff\xfe",  "abc\xe0\xa6",              std::string_view(nul), std::string_view(longText),
        "\x7f",       "\xef\xbb\xbf" "bom",                     "\xf0\x9f\x98\x80",
    };
    TextBlocks blocks(4096);
    std::vector<Text> made, own;
    for (std::string_view c : cases) {
        made.push_back(blocks.make(c));
        own.push_back(textOfItsOwn(c));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const QString expected = plain(cases[i]);
        for (const Text &t : {made[i], own[i]}) {
            EXPECT_EQ(t.toString(), expected);
            EXPECT_EQ(t.size(), expected.size());
            EXPECT_EQ(t.isNull(), expected.isNull());
            EXPECT_EQ(t.toString().isNull(), expected.isNull());
        }
    }
}

// Every length, with a byte that is not ASCII at any place or none: the fast copy
// takes the text in steps, so each length and place ends or overlaps a step
// differently; a text beyond ASCII written into the block leaves its neighbours alone.
TEST(TextBlocksTest, EveryLengthAndPlaceOfALetterBeyondAscii)
{
    TextBlocks blocks(1 << 16);
    std::vector<std::pair<Text, QString>> made;
    for (int n = 1; n <= 48; ++n) {
        for (int wide = -1; wide < n; ++wide) {
            std::string bytes;
            for (int i = 0; i < n; ++i)
                bytes.push_back(char('a' + i % 26));
            if (wide >= 0)
                bytes[std::size_t(wide)] = '\xe9'; // a lone byte: fromUtf8 makes it U+FFFD
            made.emplace_back(blocks.make(bytes), plain(bytes));
        }
    }
    for (const auto &[text, expected] : made)
        ASSERT_EQ(text, expected);
}

// Conversions and comparisons: a Text stands where a QString did.
TEST(TextTest, ConvertsAndComparesAsAQStringOfItsText)
{
    TextBlocks blocks(4096);
    const Text made = blocks.make("2026-03-05 10:00:00");
    const Text own(QStringLiteral("2026-03-05 10:00:00"));
    const Text later(QStringLiteral("2026-03-06 09:00:00"));
    const Text beyondBmp(QString::fromUtf8("\xf0\x9f\x98\x80"));
    const Text lastOfBmp(QString(QChar(0xFFFD)));

    EXPECT_EQ(made, own);
    EXPECT_TRUE(made == QStringLiteral("2026-03-05 10:00:00"));
    EXPECT_TRUE(QStringLiteral("2026-03-05 10:00:00") == made);
    EXPECT_TRUE(made == QStringView(u"2026-03-05 10:00:00"));
    EXPECT_TRUE(made == QLatin1String("2026-03-05 10:00:00"));
    EXPECT_TRUE(made == u"2026-03-05 10:00:00");
    EXPECT_TRUE(made == "2026-03-05 10:00:00");
    EXPECT_TRUE(made != later);
    EXPECT_TRUE(made < later && later > made && made <= own && later >= QStringLiteral("2026"));
    // In UTF-16 units, as QString orders: a surrogate sorts before U+FFFD.
    EXPECT_EQ(beyondBmp < lastOfBmp, beyondBmp.toString() < lastOfBmp.toString());
    EXPECT_EQ(qHash(made, 7), qHash(QStringLiteral("2026-03-05 10:00:00"), 7));

    const QString copy = made;
    EXPECT_EQ(copy, QStringLiteral("2026-03-05 10:00:00"));
    EXPECT_NE(copy.utf16(), reinterpret_cast<const ushort *>(made.data())) << "a QString copies";
    EXPECT_EQ(QString(QStringLiteral("at ") + made + u'.'), QStringLiteral("at 2026-03-05 10:00:00."));
    EXPECT_EQ(made.toStdString(), "2026-03-05 10:00:00");
    std::ostringstream printed;
    PrintTo(made, &printed);
    EXPECT_EQ(printed.str(), "\"2026-03-05 10:00:00\"");

    EXPECT_TRUE(Text().isNull() && Text().isEmpty());
    EXPECT_TRUE(Text(QString()).isNull());
    EXPECT_FALSE(Text(QStringLiteral("")).isNull());
    EXPECT_TRUE(Text(QStringLiteral("")).isEmpty());
    EXPECT_EQ(Text(), QString());

    QHash<Text, int> byText{{made, 1}};
    EXPECT_EQ(byText.value(own), 1);
    const std::optional<Text> note = own;
    EXPECT_EQ(note, std::optional<QString>(QStringLiteral("2026-03-05 10:00:00")));
}

// A text holds its block: texts outlive their builder and each other, copied, moved
// and dropped in any order (the sanitizer build sees a block freed early, twice, or
// never).
TEST(TextTest, TextsOutliveTheirBuilderAndEachOther)
{
    std::vector<Text> texts;
    std::optional<Text> kept;
    {
        auto blocks = std::make_unique<TextBlocks>(4096);
        for (int i = 0; i < 20000; ++i)
            texts.push_back(blocks->make("entry-" + std::to_string(i)));
        kept = texts[1234];
        blocks.reset();
    }
    for (std::size_t i = 0; i < texts.size(); i += 2)
        texts[i] = Text();
    for (std::size_t i = 1; i < texts.size(); i += 4)
        texts[i] = std::move(texts[i + 2]);
    for (std::size_t i = 1; i < texts.size(); i += 4)
        ASSERT_EQ(texts[i], QString::fromStdString("entry-" + std::to_string(i + 2)));
    texts.clear();
    EXPECT_EQ(*kept, QStringLiteral("entry-1234"));
    Text other = *kept;
    kept.reset();
    EXPECT_EQ(other, QStringLiteral("entry-1234"));
}
