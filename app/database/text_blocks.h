#pragma once

#include "app/database/large_list.h"
#include "app/database/utf8_text.h"

#include <QString>

#include <algorithm>
#include <string_view>

namespace vk {

// Builds the texts of one large read inside a few shared blocks instead of one
// allocation each: half a million small allocations, and the fresh pages they are
// spread over, cost a ledger load more than reading its rows. Each text is a plain
// QString whose data lies in a block that counts its strings; the block is freed with
// the last of them, and a string changed while others share its block is copied
// first, as any shared QString is. A block lives while any of its strings does, so
// use it only where the texts live and go together (one list read whole).
//
// Texts that are not plain ASCII, empty or long are built as QString::fromUtf8
// builds them, so every text reads exactly as it would have.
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

    QString make(std::string_view utf8)
    {
        const auto n = static_cast<qsizetype>(utf8.size());
        if (n == 0 || n > m_blockChars / 64)
            return QString::fromUtf8(utf8.data(), n);
        if (m_end - m_next < n + 1)
            startBlock();
        char16_t *at = m_next;
        if (!widenAscii(utf8.data(), n, at))
            return QString::fromUtf8(utf8.data(), n);
        at[n] = u'\0';
        m_next = at + n + 1;
        prefaultTo(m_next);
        m_hold.d_ptr()->ref();
        return QString(QString::DataPointer(m_hold.d_ptr(), at, n));
    }

    static constexpr qsizetype kMaxBlockChars = qsizetype(4) << 20;

private:
    using Data = QTypedArrayData<char16_t>;

    void startBlock()
    {
        auto [header, data] = Data::allocate(m_blockChars);
        Q_CHECK_PTR(data);
        // The builder's own reference: the block goes with its last string or, if it
        // has none, with the builder.
        m_hold = QString::DataPointer(header, data, 0);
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
        const char16_t *to = m_mapped + step < m_end ? m_mapped + step : m_end;
        prefault(m_mapped, std::size_t(to - m_mapped) * sizeof(char16_t));
        m_mapped = const_cast<char16_t *>(to);
    }

    qsizetype m_blockChars;
    QString::DataPointer m_hold;
    char16_t *m_next = nullptr;
    char16_t *m_end = nullptr;
    char16_t *m_mapped = nullptr;
};

} // namespace vk
