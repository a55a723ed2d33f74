#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vk {

// One drawn text of a page: how many text objects (BT … ET) the PDF writer wrote
// for it, in drawing order, and the text as typed.
struct PdfTextSpan {
    int blocks = 0;
    QString text;
    // When given: one text object whose glyphs (one "Tj" each, in drawing order)
    // carry these texts one by one, in place of `text`.
    QStringList glyphs{};
    // Glyphs that map back to the text one by one, in order: left as drawn.
    bool asDrawn = false;
};
using PdfPageSpans = QList<PdfTextSpan>;

// The PDF writer maps each glyph back to one character, so joined or reordered
// glyphs (conjuncts, vowel signs drawn before their consonant, Arabic forms,
// ligatures) lose their letters in the text layer. This wraps each span's text
// objects in marked content whose /ActualText is the text as typed (direction
// marks left out), which text extraction, copying and searching read instead.
// The PDF comes back unchanged when its objects are not laid out as QPdfWriter
// writes them; a page whose text objects do not match its spans keeps its own.
QByteArray withActualText(const QByteArray &pdf, const QList<PdfPageSpans> &pages);

// The text as an /ActualText string: UTF-16BE with its byte-order mark, in hex,
// without the bidirectional controls (LRM, RLM, ALM, embeddings and isolates).
QByteArray actualTextString(const QString &text);

} // namespace vk
