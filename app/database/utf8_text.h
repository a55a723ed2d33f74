#pragma once

#include <QString>

#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vk {

// Writes the n bytes at `in` as UTF-16 units to `out`; false if any is not ASCII
// (what was written then means nothing). Reads and writes nothing past n.
inline bool widenAscii(const char *in, qsizetype n, char16_t *out)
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

// The text QString::fromUtf8 makes of these bytes. Plain ASCII, nearly every stored
// text, is widened straight into the string: half a million texts of a ledger load
// then cost a third less than through fromUtf8.
inline QString textFromUtf8(std::string_view utf8)
{
    const auto n = static_cast<qsizetype>(utf8.size());
    if (n > 0) {
        QString out(n, Qt::Uninitialized);
        if (widenAscii(utf8.data(), n, reinterpret_cast<char16_t *>(out.data())))
            return out;
    }
    return QString::fromUtf8(utf8.data(), n);
}

} // namespace vk
