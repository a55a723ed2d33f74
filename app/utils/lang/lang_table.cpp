/*
 * Looks up interface texts in the generated table: a key is hashed to a slot, the slot gives a
 * row, and row plus language column give the text. The returned views point into the compiled
 * data, so nothing is copied.
 */
#include "app/utils/lang/lang_table.h"

#include "app/utils/lang/lang_table_data.h"

#include <QString>

#include <type_traits>

namespace vk::lang {

namespace {

QStringView view(std::u16string_view s)
{
    return QStringView(s.data(), qsizetype(s.size()));
}

// FNV-1a over the key's code units; must match hashKey in tools/langgen. Keys are
// ASCII, so Latin-1, UTF-8 and UTF-16 forms of a key hash alike.
std::uint32_t hashKey(QAnyStringView key)
{
    return key.visit([](auto s) {
        std::uint32_t h = 2166136261u;
        for (auto c : s) {
            if constexpr (std::is_same_v<decltype(c), QChar>)
                h ^= c.unicode();
            else
                h ^= static_cast<unsigned char>(c);
            h *= 16777619u;
        }
        return h;
    });
}

} // namespace

int languageIndex(QStringView code)
{
    if (code == u"en")
        return En;
    if (code == u"bn")
        return Bn;
    if (code == u"ar")
        return Ar;
    if (code == u"hi")
        return Hi;
    return -1;
}

qsizetype keyCount()
{
    return data::kRowCount;
}

QStringView keyAt(qsizetype row)
{
    return view(data::kRows[row].key);
}

QStringView textAt(qsizetype row, int language)
{
    return view(data::kRows[row].text[language]);
}

// Probing stops at the first empty slot, so kSlots must keep at least one -1, or an absent key
// would loop forever. Wrapping with the mask needs a power-of-two slot count.
qsizetype rowOf(QAnyStringView key)
{
    for (std::uint32_t s = hashKey(key) & data::kSlotMask;; s = (s + 1) & data::kSlotMask) {
        const int row = data::kSlots[s];
        if (row < 0)
            return -1;
        // Different keys can meet in one slot, so the key itself is compared.
        if (QAnyStringView::equal(view(data::kRows[row].key), key))
            return row;
    }
}

} // namespace vk::lang
