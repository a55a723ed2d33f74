#pragma once

#include "app/screens/statements/document/pdf_actual_text.h"
#include "app/screens/statements/document/statement_rows.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QPagedPaintDevice;

namespace vk {

// Texts of the document in the interface language, looked up by the caller.
struct StatementLabels {
    QString mobile, email, statementReport, reportDate, transactionType, categoryLabel,
        dateLabel, partyName, address, received, give, payment, note, ledger, total,
        receivable, payable, settled;
    // Each label by its text-table key ("mobile", "statement_report", ...).
    static StatementLabels lookUp(const std::function<QString(const char *key)> &text);
};

// Everything a statement document shows; plain values, no screen or provider.
struct StatementDocumentInput {
    QString messageLang = QStringLiteral("en"); // base fonts and page direction
    StatementLabels labels;
    QString businessName;   // the footer, in capitals
    QByteArray headerLogo;  // left out when empty or unreadable
    QByteArray footerLogo;  // the same
    QString userName, userMobile, userEmail;
    QString partyName;
    std::optional<QString> partyPhone{}, partyAddress{};
    QString reportTime, typeText, selectedCategory = QStringLiteral("All"), periodText;
    QString currencySymbol = QStringLiteral("৳");
    QList<StatementRow> rows;
    StatementTotals totals;     // of the kept rows: the totals line
    double partyBalance = 0;    // the party's closing balance: the status box
};

// Font of a text: the script it holds, else the message language's base pair.
enum class FontRole { helvetica, bengali, devanagari, arabic };
FontRole fontRoleFor(const QString &text, const QString &messageLang);
// The bundled family behind a role (Liberation Sans for the Helvetica role).
QString fontFamilyFor(FontRole role, bool bold);
// The family of each bundled document font file, or none when it cannot be
// registered; the roles fall back along the fixed substitute chain.
using FontFileLoader = std::function<std::optional<QString>(const QString &assetName)>;
void setDocumentFontLoader(FontFileLoader loader); // empty restores the bundled one
QFont documentFont(FontRole role, bool bold, qreal pointSize);

enum class DocPart { header, heading, cell, totals, footer };

// One line shaped once (QTextLayout, so Bengali, Devanagari and Arabic are joined
// as they should be) and drawn as these glyphs: positions run from the line's left
// edge and top, whatever the alignment.
struct ShapedText {
    QList<QGlyphRun> runs;
    qreal width = 0;
    qreal height = 0;
    // Lines with right-to-left letters: the letters of each glyph of each run, in
    // their typed order (empty for a glyph whose letters an earlier one carries).
    QList<QStringList> glyphTexts;
    // One left-to-right run of the font's own glyphs for the characters, one each:
    // the PDF's glyph-to-letter map gives the text back as it is.
    bool plainGlyphs = false;
};

// One laid-out line of text in page points; drawn with QTextLayout in the
// document's direction, aligned inside rect.
struct DocText {
    QRectF rect;
    QString text;
    FontRole role = FontRole::helvetica;
    bool bold = false;
    qreal size = 8;
    QColor color = Qt::black;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    DocPart part = DocPart::header;
    int row = -1;    // serial of the table row (0 for the heading row)
    int column = -1; // logical column of the row
    std::shared_ptr<const ShapedText> shaped{}; // none: laid out again when painted
};
struct DocLine {
    QLineF line;
    qreal width = 0.5;
    QColor color = Qt::black;
};
struct DocBox {
    QRectF rect;
    qreal radius = 0;
    QColor stroke = Qt::black; // invalid: no border
    qreal strokeWidth = 0.5;
    QColor fill{};             // invalid: no fill
};
struct DocImage {
    QRectF rect;
    QImage image;
    qreal radius = 0;
    bool cover = false; // scaled to cover and centred, else to fit
};
struct DocPage {
    QList<DocBox> boxes;
    QList<DocLine> lines;
    QList<DocImage> images;
    QList<DocText> texts;
};

struct StatementDocument {
    QSizeF pageSize{595.28, 841.89}; // A4 in points
    qreal margin = 14.1732;          // 0.5 cm on every side
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QList<DocPage> pages;
};

struct StatementLayoutOptions {
    // One page that grows with its content (the picture of the raster form)
    // instead of A4 pages with the heading row and footer on each.
    bool continuous = false;
    // The continuous page's width in points (the on-screen report's width); 0 for A4.
    qreal width = 0;
    // False: the texts carry no glyphs (QRawFont belongs to the thread that made it,
    // so a document laid out on a worker is shaped again where it is painted).
    bool keepShapes = true;
};

// Glyphs of texts laid out without them, shaped once each on the thread that
// paints them; one per view.
class StatementTextShapes {
public:
    StatementTextShapes();
    ~StatementTextShapes();
    // Shapes the texts of a page that meet area (all of them when empty).
    void shape(StatementDocument &doc, int pageIndex, const QRectF &area = {});

private:
    struct Cache;
    std::unique_ptr<Cache> m_cache;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
};

// Needs a QGuiApplication (fonts). A row too tall for a page is split.
StatementDocument buildStatementDocument(const StatementDocumentInput &input,
                                         const StatementLayoutOptions &options = {});
// Bottom edges (points) of each table row and of the totals, page by page;
// the raster form ends its strips there.
QList<qreal> rowBottoms(const DocPage &page);

// Paints one page in points; the caller sets the painter's scale for its device.
// With spans, each drawn text is entered there with its number of glyph runs.
// With an area, only what meets it is painted.
void paintStatementPage(QPainter &painter, const StatementDocument &doc, int pageIndex,
                        PdfPageSpans *spans = nullptr, const QRectF &area = {});
// Paints every page onto a paged device (PDF writer, printer), one page each.
bool paintStatementDocument(const StatementDocument &doc, QPagedPaintDevice &device,
                            QList<PdfPageSpans> *spans = nullptr);
// The document as PDF bytes (A4, fonts embedded, every text as typed in the text
// layer); empty on failure.
QByteArray statementPdfBytes(const StatementDocument &doc, const QString &title = {});

// The bundled product logo (the footer's, and the header's without a custom one);
// read once per process, tried again after a failure.
QByteArray bundledAppLogoBytes();

// "৳12.50", or "12.50 ৳" when the figures run right to left.
QString statementAmount(const QString &symbol, double amount, bool rightToLeftFigures);
// Right-to-left figures: an Arabic-block symbol or the Arabic message language.
bool rightToLeftFigures(const QString &symbol, const QString &messageLang);

} // namespace vk
