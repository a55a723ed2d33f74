#pragma once

// Layout of the data that langgen writes from texts.tsv; read only by lang_table.cpp.

#include <QtGlobal>

#include <cstdint>
#include <string_view>

namespace vk::lang::data {

struct Row {
    std::u16string_view key;
    std::u16string_view text[4];
};

extern const Row kRows[];
extern const qsizetype kRowCount;
// Open addressing with linear probing over FNV-1a of the key's UTF-16 units;
// -1 marks an empty slot.
extern const std::int16_t kSlots[];
extern const std::uint32_t kSlotMask;

} // namespace vk::lang::data
