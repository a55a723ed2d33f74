/*
 * Keeps a reference count and the UTF-16 characters behind it in one malloc allocation, which Text
 * objects point into. The handle and each Text on the block hold one count, and release frees the
 * memory when the last goes.
 */
#include "app/utils/text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

namespace vk {

namespace {

// The data follows the count.
constexpr std::size_t kDataOffset = sizeof(std::atomic<qsizetype>);
// Characters start right behind the count, so its size must suit their alignment.
static_assert(kDataOffset % alignof(char16_t) == 0);

} // namespace

TextBlock::TextBlock(qsizetype chars)
{
    void *p = std::malloc(kDataOffset + std::size_t(chars) * sizeof(char16_t));
    if (!p)
        throw std::bad_alloc();
    m_header = new (p) Header{1};
}

TextBlock &TextBlock::operator=(TextBlock &&other) noexcept
{
    // Without this check, a self-move could free the block and then keep pointing at it.
    if (this != &other) {
        release(m_header);
        m_header = other.m_header;
        other.m_header = nullptr;
    }
    return *this;
}

char16_t *TextBlock::data() const noexcept
{
    return m_header ? reinterpret_cast<char16_t *>(reinterpret_cast<char *>(m_header) + kDataOffset) : nullptr;
}

Text TextBlock::text(const char16_t *at, qsizetype n) const noexcept
{
    return Text(m_header, at, n);
}

void TextBlock::release(Header *h) noexcept
{
    if (h && h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        h->~Header();
        std::free(h);
    }
}

Text::Text(QStringView s)
{
    if (s.isNull())
        return;
    // Empty but not null: a static literal gives a non-null pointer without any block.
    if (s.isEmpty()) {
        m_at = u"";
        return;
    }
    // The new Text raises the count to 2; the handle's end brings it back to 1.
    TextBlock block(s.size());
    std::memcpy(block.data(), s.utf16(), std::size_t(s.size()) * sizeof(char16_t));
    *this = block.text(block.data(), s.size());
}

QString Text::toString() const
{
    return QString(reinterpret_cast<const QChar *>(m_at), m_n);
}

void PrintTo(const Text &t, std::ostream *os)
{
    *os << '"' << t.view().toString().toStdString() << '"';
}

} // namespace vk
