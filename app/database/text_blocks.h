#pragma once

#include "app/database/large_list.h"

#include <QString>

#include <algorithm>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

    // Writes the n bytes at `in` as UTF-16 units to `out`; false if any is not ASCII
    // (what was written then means nothing). Reads and writes nothing past n.
    static bool widenAscii(const char *in, qsizetype n, char16_t *out)
    {
#if defined(__SSE2__)
        // Sixteen (or eight) at a time; a last partial step overlaps the one before.
        const __m128i zero = _mm_setzero_si128();
        __m128i high = zero;
        if (n >= 16) {
            const auto step = [&](qsizetype i) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
                high = _mm_or_si128(high, b);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(b, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(b, zero));
            };
            for (qsizetype i = 0; i + 16 <= n; i += 16)
                step(i);
            if (n % 16)
                step(n - 16);
            return _mm_movemask_epi8(high) == 0;
        }
        if (n >= 8) {
            const auto step = [&](qsizetype i) {
                const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + i));
                high = _mm_or_si128(high, b);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(b, zero));
            };
            step(0);
            step(n - 8);
            return _mm_movemask_epi8(high) == 0;
        }
#endif
        unsigned char bits = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(in[i]);
            bits |= c;
            out[i] = c;
        }
        return (bits & 0x80) == 0;
    }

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
