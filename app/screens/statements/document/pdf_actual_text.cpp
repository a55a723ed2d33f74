/*
 * Rewrites a finished PDF so that its drawn text carries the characters it was typed with. The
 * cross-reference table splits the bytes into objects; trailer, catalog and page tree then lead to
 * each page's content stream, which is inflated, marked and deflated again. All objects are
 * written anew with fresh offsets, since a stream of another length moves what follows it. A
 * surprise in the file's structure returns the input bytes, while one inside a content stream
 * leaves that stream as it was.
 */
#include "app/screens/statements/document/pdf_actual_text.h"

#include <QtEndian>

#include <algorithm>
#include <map>
#include <optional>

namespace vk {

namespace {

bool isBidiControl(char16_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The non-negative integer at `at` after blanks; `at` moves past it.
std::optional<qint64> readNumber(const QByteArray &data, qsizetype &at)
{
    while (at < data.size() && isSpace(data[at]))
        ++at;
    const qsizetype from = at;
    qint64 value = 0;
    // At most 18 digits are taken, which keeps the value below 10^18 and so within qint64.
    while (at < data.size() && data[at] >= '0' && data[at] <= '9' && at - from < 18)
        value = value * 10 + (data[at++] - '0');
    if (at == from)
        return std::nullopt;
    return value;
}

// The object `n` of a reference "n 0 R" that follows `key` in `dict`.
std::optional<qint64> referenceAfter(const QByteArray &dict, const QByteArray &key)
{
    qsizetype at = dict.indexOf(key);
    if (at < 0)
        return std::nullopt;
    at += key.size();
    const auto n = readNumber(dict, at);
    const auto generation = readNumber(dict, at);
    while (at < dict.size() && isSpace(dict[at]))
        ++at;
    // "/Length 12 0 R" gives 12, while "/Length 345 /Filter" has no second number and gives
    // nothing; readContent tells an indirect length from a direct one by this.
    if (!n || !generation || at >= dict.size() || dict[at] != 'R')
        return std::nullopt;
    return n;
}

struct PdfFile {
    QByteArray head;                    // before the first object
    std::map<qint64, QByteArray> objects; // number -> "n 0 obj … endobj\n"
    // Counts the table's entries including entry 0, so object numbers run below it.
    qsizetype xrefCount = 0;
    QByteArray trailer;                 // "trailer … " up to startxref
};

std::optional<PdfFile> parse(const QByteArray &pdf)
{
    qsizetype at = pdf.lastIndexOf("startxref");
    if (at < 0)
        return std::nullopt;
    at += 9;
    const auto xref = readNumber(pdf, at);
    // Only a classic table passes; a file with a cross-reference stream has an object at this
    // offset and is declined.
    if (!xref || *xref >= pdf.size() || pdf.mid(*xref, 4) != "xref")
        return std::nullopt;
    at = *xref + 4;
    const auto first = readNumber(pdf, at);
    const auto count = readNumber(pdf, at);
    // One section starting at object 0 is expected, so an entry's index is its object number. The
    // upper limit bounds the loop below and the offset list in serialise.
    if (!first || !count || *first != 0 || *count < 1 || *count > 10'000'000)
        return std::nullopt;
    std::vector<std::pair<qint64, qint64>> offsets; // offset, object
    for (qint64 i = 0; i < *count; ++i) {
        const auto offset = readNumber(pdf, at);
        const auto generation = readNumber(pdf, at);
        while (at < pdf.size() && isSpace(pdf[at]))
            ++at;
        if (!offset || !generation || at >= pdf.size())
            return std::nullopt;
        const char type = pdf[at++];
        if (type == 'n') {
            // The table's own position serves as the end of the last object, so an object behind
            // it cannot be cut out.
            if (*offset >= *xref)
                return std::nullopt;
            offsets.emplace_back(*offset, i);
        }
    }
    const qsizetype trailer = pdf.indexOf("trailer", at);
    const qsizetype start = pdf.lastIndexOf("startxref");
    if (trailer < 0 || offsets.empty())
        return std::nullopt;
    // Sorted by position, since an object ends where the next one begins: offsets 15 and 120 with
    // the table at 300 give pieces of 105 and 180 bytes.
    std::sort(offsets.begin(), offsets.end());
    PdfFile file;
    file.head = pdf.left(offsets.front().first);
    file.xrefCount = *count;
    // Stops short of startxref, because serialise appends a new one with the new table position.
    file.trailer = pdf.mid(trailer, start - trailer);
    for (size_t i = 0; i < offsets.size(); ++i) {
        const qint64 end = i + 1 < offsets.size() ? offsets[i + 1].first : *xref;
        file.objects[offsets[i].second] = pdf.mid(offsets[i].first, end - offsets[i].first);
    }
    return file;
}

// Objects go out in number order, which may differ from their order in the input; the offset is
// noted just before the bytes are appended.
QByteArray serialise(const PdfFile &file)
{
    QByteArray out = file.head;
    // -1 marks a number without an object, which becomes a free entry in the table.
    std::vector<qsizetype> offsets(size_t(file.xrefCount), -1);
    for (const auto &[number, bytes] : file.objects) {
        if (number < file.xrefCount)
            offsets[size_t(number)] = out.size();
        out += bytes;
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(file.xrefCount) + "\n0000000000 65535 f \n";
    // An entry is exactly 20 bytes long, the blank before the newline included, because readers
    // may jump straight to entry n.
    for (qsizetype i = 1; i < file.xrefCount; ++i) {
        if (offsets[size_t(i)] < 0)
            out += "0000000000 65535 f \n";
        else
            out += QByteArray::number(offsets[size_t(i)]).rightJustified(10, '0') + " 00000 n \n";
    }
    // The old trailer stays valid: object numbers and the entry count have not changed.
    out += file.trailer + "startxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The dictionary of an object: between its first "<<" and the stream or the end.
QByteArray dictionaryOf(const QByteArray &object)
{
    // Cutting before the stream keeps key searches out of compressed bytes, which could contain a
    // key by chance.
    const qsizetype stream = object.indexOf("stream");
    return stream < 0 ? object : object.left(stream);
}

struct ContentStream {
    qint64 number = 0;
    QByteArray data; // inflated
};

std::optional<ContentStream> readContent(const PdfFile &file, qint64 number)
{
    const auto it = file.objects.find(number);
    if (it == file.objects.end())
        return std::nullopt;
    const QByteArray &object = it->second;
    const QByteArray dict = dictionaryOf(object);
    if (!dict.contains("/FlateDecode"))
        return std::nullopt;
    std::optional<qint64> length;
    if (const auto ref = referenceAfter(dict, "/Length")) {
        const auto lengthObject = file.objects.find(*ref);
        if (lengthObject == file.objects.end())
            return std::nullopt;
        // In "12 0 obj 345 endobj" the first "obj" ends the object's heading, so the number after
        // it is the length.
        qsizetype at = lengthObject->second.indexOf("obj");
        if (at < 0)
            return std::nullopt;
        at += 3;
        length = readNumber(lengthObject->second, at);
    } else {
        qsizetype at = dict.indexOf("/Length");
        if (at < 0)
            return std::nullopt;
        at += 7;
        length = readNumber(dict, at);
    }
    qsizetype data = object.indexOf("stream");
    if (!length || data < 0)
        return std::nullopt;
    // The data begins after the keyword and one line end, either CR LF or LF alone.
    data += 6;
    if (data < object.size() && object[data] == '\r')
        ++data;
    if (data < object.size() && object[data] == '\n')
        ++data;
    if (data + *length > object.size())
        return std::nullopt;
    // qUncompress reads a big-endian size hint first and grows past it as needed.
    QByteArray packed(4, '\0');
    qToBigEndian(quint32(std::min<qint64>(*length * 8, 64 << 20)), packed.data());
    packed += object.mid(data, *length);
    ContentStream content{number, qUncompress(packed)};
    // An empty result is accepted for up to 8 packed bytes, the size of an empty zlib stream; from
    // a longer input it means that inflating failed.
    if (content.data.isEmpty() && *length > 8)
        return std::nullopt;
    return content;
}

QByteArray contentObject(qint64 number, const QByteArray &data)
{
    // qCompress puts a four-byte size before the zlib data, which a PDF reader would not
    // understand.
    const QByteArray packed = qCompress(data, 6).sliced(4);
    return QByteArray::number(number) + " 0 obj\n<<\n/Length " + QByteArray::number(packed.size())
           + "\n/Filter /FlateDecode\n>>\nstream\n" + packed + "\nendstream\nendobj\n";
}

// Starts of the lines "BT" and ends of the lines "ET" of a content stream.
bool textObjects(const QByteArray &data, QList<qsizetype> &begins, QList<qsizetype> &ends)
{
    // Whole lines are compared, so the letters BT inside a longer line do not count. A begin is
    // the offset of the "BT" line, an end the offset just past the "ET" line.
    for (qsizetype line = 0; line < data.size();) {
        qsizetype next = data.indexOf('\n', line);
        next = next < 0 ? data.size() : next + 1;
        const QByteArrayView text(data.constData() + line, next - line);
        if (text == "BT\n")
            begins.append(line);
        else if (text == "ET\n")
            ends.append(next);
        line = next;
    }
    return begins.size() == ends.size();
}

// Builds the new stream in one pass: `copied` is how far the source has been taken over, and
// `block` is the next text object. Any mismatch answers nothing, so a half-marked stream is not
// used.
std::optional<QByteArray> marked(const QByteArray &data, const PdfPageSpans &spans)
{
    QList<qsizetype> begins, ends;
    if (!textObjects(data, begins, ends))
        return std::nullopt;
    qsizetype expected = 0;
    for (const PdfTextSpan &span : spans)
        expected += std::max(0, span.blocks);
    // Spans of 1 and 2 blocks need exactly three text objects; with another count, texts would be
    // attached to the wrong glyphs.
    if (expected != begins.size())
        return std::nullopt;
    QByteArray out;
    out.reserve(data.size() + data.size() / 4);
    // Inside each text object, where the font and text position are set: the first
    // object of a span carries its text, the others an empty one (their glyphs
    // are part of that text).
    static const QByteArray empty = actualTextString(QString());
    qsizetype copied = 0, block = 0;
    for (const PdfTextSpan &span : spans) {
        if (span.asDrawn) {
            // Nothing is copied here; the skipped bytes go along with the next copy or with the
            // tail.
            block += span.blocks;
            continue;
        }
        if (!span.glyphs.isEmpty()) {
            if (span.blocks != 1)
                return std::nullopt;
            const qsizetype from = begins[block], to = ends[block];
            qsizetype glyph = 0;
            for (qsizetype line = from; line < to;) {
                // Without a further newline indexOf gives -1 and next becomes 0, which the check
                // below turns into a refusal.
                const qsizetype next = data.indexOf('\n', line) + 1;
                if (next <= line)
                    return std::nullopt;
                if (QByteArrayView(data.constData() + line, next - line).endsWith(" Tj\n")) {
                    if (glyph >= span.glyphs.size())
                        return std::nullopt;
                    out.append(data.constData() + copied, line - copied);
                    out += "/Span <</ActualText " + actualTextString(span.glyphs[glyph++]) + ">> BDC\n";
                    out.append(data.constData() + line, next - line);
                    out += "EMC\n";
                    copied = next;
                }
                line = next;
            }
            // Too few "Tj" lines are refused like too many, since the letters would no longer
            // belong to their glyphs.
            if (glyph != span.glyphs.size())
                return std::nullopt;
            ++block;
            continue;
        }
        for (int i = 0; i < span.blocks; ++i, ++block) {
            // The 3 is the length of "BT\n" and of "ET\n", so the marks open and close inside the
            // text object. A span "ab" with two blocks gives the first one <FEFF00610062> and the
            // second <FEFF>.
            const qsizetype open = begins[block] + 3, close = ends[block] - 3;
            out.append(data.constData() + copied, open - copied);
            out += "/Span <</ActualText " + (i == 0 ? actualTextString(span.text) : empty) + ">> BDC\n";
            out.append(data.constData() + open, close - open);
            out += "EMC\n";
            copied = close;
        }
    }
    out.append(data.constData() + copied, data.size() - copied);
    return out;
}

} // namespace

QByteArray actualTextString(const QString &text)
{
    QByteArray hex("<FEFF");
    // Six characters for "<FEFF" and ">", plus four for each UTF-16 unit.
    hex.reserve(6 + 4 * text.size());
    static const char digits[] = "0123456789ABCDEF";
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (isBidiControl(u))
            continue;
        // Highest four bits first: "A" (0x0041) becomes 0041. A character outside the basic plane
        // comes out as its two surrogates, as UTF-16 requires.
        for (int shift = 12; shift >= 0; shift -= 4)
            hex += digits[(u >> shift) & 0xF];
    }
    hex += '>';
    return hex;
}

QByteArray withActualText(const QByteArray &pdf, const QList<PdfPageSpans> &pages)
{
    std::optional<PdfFile> file = parse(pdf);
    if (!file)
        return pdf;
    const auto root = referenceAfter(file->trailer, "/Root");
    // A missing reference and a missing object both end as end(), so one check covers them.
    const auto catalog = root ? file->objects.find(*root) : file->objects.end();
    if (catalog == file->objects.end())
        return pdf;
    const auto pagesRef = referenceAfter(dictionaryOf(catalog->second), "/Pages");
    const auto tree = pagesRef ? file->objects.find(*pagesRef) : file->objects.end();
    if (tree == file->objects.end())
        return pdf;
    // Qt writes one flat page tree: /Kids [ a 0 R b 0 R … ].
    const QByteArray &kids = tree->second;
    qsizetype at = kids.indexOf("/Kids");
    at = at < 0 ? -1 : kids.indexOf('[', at);
    const qsizetype close = at < 0 ? -1 : kids.indexOf(']', at);
    if (close < 0)
        return pdf;
    QList<qint64> pageObjects;
    for (++at; at < close;) {
        const auto n = readNumber(kids, at);
        const auto generation = readNumber(kids, at);
        while (at < close && isSpace(kids[at]))
            ++at;
        if (!n || !generation || at >= close || kids[at] != 'R')
            return pdf;
        ++at;
        pageObjects.append(*n);
        while (at < close && isSpace(kids[at]))
            ++at;
    }
    // Pages and spans are paired by index alone, so their counts must agree.
    if (pageObjects.size() != pages.size())
        return pdf;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const auto page = file->objects.find(pageObjects[p]);
        if (page == file->objects.end())
            return pdf;
        // Also true for a page without spans; its stream stays byte for byte as it was.
        if (std::all_of(pages[p].cbegin(), pages[p].cend(), [](const PdfTextSpan &s) { return s.asDrawn; }))
            continue;
        const auto contents = referenceAfter(dictionaryOf(page->second), "/Contents");
        if (!contents)
            return pdf;
        // A page whose text objects do not match its spans keeps its own text layer.
        const std::optional<ContentStream> content = readContent(*file, *contents);
        const std::optional<QByteArray> data = content ? marked(content->data, pages[p]) : std::nullopt;
        if (data)
            file->objects[*contents] = contentObject(*contents, *data);
    }
    return serialise(*file);
}

} // namespace vk
