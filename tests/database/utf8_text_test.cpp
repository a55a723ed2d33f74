#include "app/database/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace vk;

// Whatever the bytes, a text reads as QString::fromUtf8 reads them: the fast copy takes
// plain ASCII in steps of sixteen or eight, so each length, with one byte beyond ASCII at
// any place or none, ends or overlaps a step differently.
TEST(Utf8TextTest, ReadsAsFromUtf8ForEveryLengthAndPlaceOfAByteBeyondAscii)
{
    for (int n = 0; n <= 40; ++n) {
        for (const char *wide : {"", "\xe9", "\xc3\xa9", "\xe0\xa6\x9f"}) {
            for (int at = 0; at <= n; ++at) {
                std::string bytes;
                for (int i = 0; i < n; ++i)
                    bytes.push_back(char('a' + i % 26));
                bytes.insert(std::size_t(at), wide);
                SCOPED_TRACE(bytes);
                const QString made = textFromUtf8(bytes);
                const QString expected = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
                ASSERT_EQ(made, expected);
                ASSERT_EQ(made.isNull(), expected.isNull());
                ASSERT_EQ(made.utf16()[made.size()], u'\0');
                if (!*wide)
                    break;
            }
        }
    }
    EXPECT_TRUE(textFromUtf8(std::string_view()).isNull());
    EXPECT_FALSE(textFromUtf8(std::string_view("", 0)).isNull());
    EXPECT_EQ(textFromUtf8(std::string_view("a\0b", 3)), QString::fromUtf8("a\0b", 3));
}
