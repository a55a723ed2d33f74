/*
 * Checks the conversion of wide text to UTF-8 with a table of valid and malformed UTF-16 strings,
 * and a null pointer on its own.
 */
#include "host/windows/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace vk::host {
namespace {

struct Utf8Case {
    // Printed on failure, since several rows expect the same empty result.
    const char *name;
    std::wstring wide;
    std::string utf8;
};

// One lone surrogate empties the whole result: a, D800, z gives "", not "az".
TEST(WideToUtf8, ConvertsValidTextAndEmptiesInvalid)
{
    const Utf8Case cases[] = {
        {"empty", L"", ""},
        {"ascii", L"-a", "-a"},
        {"blank inside", L"b c", "b c"},
        {"latin accents", L"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {"bengali", L"\u09b9\u09bf\u09b8\u09be\u09ac", "\xe0\xa6\xb9\xe0\xa6\xbf\xe0\xa6\xb8\xe0\xa6\xbe\xe0\xa6\xac"},
        {"surrogate pair", L"x\xD83D\xDE00y", "x\xf0\x9f\x98\x80y"},
        {"unpaired high surrogate", L"a\xD800z", ""},
        {"unpaired low surrogate", L"\xDC00", ""},
        {"pair in wrong order", L"\xDE00\xD83D", ""},
        {"high surrogate at the end", L"abc\xD83D", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WideToUtf8(c.wide.c_str()), c.utf8) << c.name;
}

TEST(WideToUtf8, NoTextGivesEmpty)
{
    EXPECT_EQ(WideToUtf8(nullptr), "");
}

} // namespace
} // namespace vk::host
