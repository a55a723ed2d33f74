#pragma once

#include <QHashFunctions>
#include <QLatin1String>
#include <QString>
#include <QStringBuilder>
#include <QStringView>

#include <atomic>
#include <compare>
#include <iosfwd>
#include <string>

namespace vk {

class Text;

// Storage that texts share: counted by each text in it and by the handle that made
// it, freed with the last of them. A ledger read builds its entries' own texts in a
// few of these instead of half a million allocations of their own.
class TextBlock {
public:
    TextBlock() noexcept = default;
    // Room for `chars` UTF-16 units, not yet filled.
    explicit TextBlock(qsizetype chars);
    TextBlock(TextBlock &&other) noexcept : m_header(other.m_header) { other.m_header = nullptr; }
    TextBlock &operator=(TextBlock &&other) noexcept;
    TextBlock(const TextBlock &) = delete;
    TextBlock &operator=(const TextBlock &) = delete;
    ~TextBlock() { release(m_header); }

    char16_t *data() const noexcept;
    // The text at [at, at + n), which must lie inside this block and be filled: it
    // holds the block from now on, whatever becomes of this handle.
    Text text(const char16_t *at, qsizetype n) const noexcept;

private:
    friend class Text;
    struct Header {
        std::atomic<qsizetype> refs;
    };
    static void retain(Header *h) noexcept
    {
        if (h)
            h->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Header *h) noexcept;

    Header *m_header = nullptr;
};

// An unchangeable UTF-16 text whose data may lie in a block it shares with others
// (see TextBlock). Copying it counts the block; a QString made from it copies the
// characters, so only Texts keep a block alive. Null and empty are told apart as
// QString tells them.
class Text {
public:
    Text() noexcept = default;
    // Copies into a block of its own.
    Text(const QString &s) : Text(QStringView(s)) {}
    Text(QStringView s);
    Text(QLatin1String s) : Text(QString(s)) {}
    template <class A, class B>
    Text(const QStringBuilder<A, B> &b) : Text(QString(b))
    {
    }
    Text(const Text &o) noexcept : m_header(o.m_header), m_at(o.m_at), m_n(o.m_n) { TextBlock::retain(m_header); }
    Text(Text &&o) noexcept : m_header(o.m_header), m_at(o.m_at), m_n(o.m_n)
    {
        o.m_header = nullptr;
        o.m_at = nullptr;
        o.m_n = 0;
    }
    Text &operator=(const Text &o) noexcept
    {
        Text copy(o);
        swap(copy);
        return *this;
    }
    Text &operator=(Text &&o) noexcept
    {
        Text moved(std::move(o));
        swap(moved);
        return *this;
    }
    ~Text() { TextBlock::release(m_header); }

    void swap(Text &o) noexcept
    {
        std::swap(m_header, o.m_header);
        std::swap(m_at, o.m_at);
        std::swap(m_n, o.m_n);
    }

    QStringView view() const noexcept { return QStringView(m_at, m_n); }
    QString toString() const;
    // Not to QStringView as well: a call that takes either would then be ambiguous.
    operator QString() const { return toString(); }
    qsizetype size() const noexcept { return m_n; }
    bool isEmpty() const noexcept { return m_n == 0; }
    bool isNull() const noexcept { return m_at == nullptr; }
    const char16_t *data() const noexcept { return m_at; }
    std::string toStdString() const { return view().toString().toStdString(); }

    friend bool operator==(const Text &a, const Text &b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Text &a, const QString &b) noexcept { return a.view() == QStringView(b); }
    friend bool operator==(const Text &a, QStringView b) noexcept { return a.view() == b; }
    friend bool operator==(const Text &a, QLatin1String b) noexcept { return a.view() == b; }
    friend bool operator==(const Text &a, const char16_t *b) noexcept { return a.view() == QStringView(b); }
    friend bool operator==(const Text &a, const char *b) { return a.view() == QString::fromUtf8(b); }

    friend std::strong_ordering operator<=>(const Text &a, const Text &b) noexcept { return order(a.view(), b.view()); }
    friend std::strong_ordering operator<=>(const Text &a, const QString &b) noexcept
    {
        return order(a.view(), QStringView(b));
    }
    friend std::strong_ordering operator<=>(const Text &a, QStringView b) noexcept { return order(a.view(), b); }

    // As a QString of the same text hashes. A friend, so it hides no other qHash.
    friend size_t qHash(const Text &t, size_t seed = 0) noexcept { return qHash(t.view(), seed); }

private:
    friend class TextBlock;
    Text(TextBlock::Header *h, const char16_t *at, qsizetype n) noexcept : m_header(h), m_at(at), m_n(n)
    {
        TextBlock::retain(h);
    }
    // In UTF-16 units, as QString orders.
    static std::strong_ordering order(QStringView a, QStringView b) noexcept
    {
        return a.compare(b) <=> 0;
    }

    TextBlock::Header *m_header = nullptr;
    const char16_t *m_at = nullptr;
    qsizetype m_n = 0;
};

// Readable test output.
void PrintTo(const Text &t, std::ostream *os);

} // namespace vk

// In string builders (a + b) as a QStringView is.
template <>
struct QConcatenable<vk::Text> {
    typedef vk::Text type;
    typedef QString ConvertTo;
    enum { ExactSize = true };
    static qsizetype size(const vk::Text &a) { return a.size(); }
    static void appendTo(const vk::Text &a, QChar *&out) { QConcatenable<QStringView>::appendTo(a.view(), out); }
};
