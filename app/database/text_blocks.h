#pragma once

#include "app/database/large_list.h"
#include "app/database/utf8_text.h"
#include "app/utils/text.h"

#include <QString>

#include <algorithm>
#include <string_view>

namespace vk {

// Builds the texts of one large read inside a few shared blocks instead of one
// allocation each: half a million small allocations, and the fresh pages they are
// spread over, cost a ledger load more than reading its rows. A block lives while any
// of its texts does, so use it only where the texts live and go together (one list
// read whole).
//
// Every text reads exactly as QString::fromUtf8 reads its bytes.
class TextBlocks {
public:
    // For about `expectedChars` UTF-16 units of text in all: blocks of up to 8 MB
    // (large enough for huge pages inside, small enough that a text kept after its
    // list is gone keeps little else alive), smaller for a small read.
    explicit TextBlocks(qsizetype expectedChars)
        : m_blockChars(std::clamp(expectedChars, qsizetype(4096), kMaxBlockChars))
    {
    }
    TextBlocks(const TextBlocks &) = delete;
    TextBlocks &operator=(const TextBlocks &) = delete;

    Text make(std::string_view utf8)
    {
        const auto n = static_cast<qsizetype>(utf8.size());
        if (n == 0 || n > m_blockChars / 64)
            return Text(QString::fromUtf8(utf8.data(), n));
        if (m_end - m_next < n)
            startBlock();
        char16_t *at = m_next;
        if (!widenAscii(utf8.data(), n, at))
            return place(QString::fromUtf8(utf8.data(), n));
        return take(at, n);
    }

    static constexpr qsizetype kMaxBlockChars = qsizetype(4) << 20;

private:
    // A text that is not plain ASCII: into the block as well (it is no longer than
    // its bytes).
    Text place(const QString &s)
    {
        std::copy_n(s.utf16(), s.size(), m_next);
        return take(m_next, s.size());
    }

    Text take(char16_t *at, qsizetype n)
    {
        m_next = at + n;
        prefaultTo(m_next);
        return m_block.text(at, n);
    }

    void startBlock()
    {
        // The builder's own hold: the block goes with its last text or, if it has
        // none, with the builder.
        m_block = TextBlock(m_blockChars);
        char16_t *data = m_block.data();
        m_next = data;
        m_end = data + m_blockChars;
        m_mapped = data;
        adviseHugePages(data, std::size_t(m_blockChars) * sizeof(char16_t));
    }

    // Maps the block ahead of the texts in steps, so only what is used is mapped.
    void prefaultTo(const char16_t *at)
    {
        if (at <= m_mapped)
            return;
        constexpr qsizetype step = qsizetype(1) << 20; // 2 MB
        char16_t *to = m_mapped + step < m_end ? m_mapped + step : m_end;
        prefault(m_mapped, std::size_t(to - m_mapped) * sizeof(char16_t));
        m_mapped = to;
    }

    qsizetype m_blockChars;
    TextBlock m_block;
    char16_t *m_next = nullptr;
    char16_t *m_end = nullptr;
    char16_t *m_mapped = nullptr;
};

// One text in a block of its own, read as QString::fromUtf8 reads its bytes.
inline Text textOfItsOwn(std::string_view utf8)
{
    const auto n = static_cast<qsizetype>(utf8.size());
    if (n > 0) {
        TextBlock block(n);
        if (widenAscii(utf8.data(), n, block.data()))
            return block.text(block.data(), n);
    }
    return Text(QString::fromUtf8(utf8.data(), n));
}

} // namespace vk
