/*
 * Turns a tall picture of a report into A4 pages that each carry one JPEG strip. A source gives
 * its size and row bottoms; buildRasterDocument scales both to pixels, has rasterStripHeights
 * choose the cuts, then renders and encodes one band after another. The finished strips go either
 * to writeRasterPdf, which writes the PDF syntax itself, or to paintRasterDocument, which draws
 * them on a paged device. Both take a strip's size and left edge from stripPlacement, so the two
 * outputs match.
 */
#include "app/screens/statements/document/statement_raster.h"

#include "app/screens/statements/document/statement_document.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vk {

namespace {

// A4 and the 0.5 cm margin in points, the same figures as the defaults of StatementDocument;
// change them together.
constexpr qreal kPageWidth = 595.28;
constexpr qreal kPageHeight = 841.89;
constexpr qreal kMargin = 14.1732;

} // namespace

// The widget is not owned. A null report is accepted: its size is then invalid, which
// buildRasterDocument answers with its "not ready" error.
WidgetRasterSource::WidgetRasterSource(QWidget *report, QList<qreal> rowBottoms)
    : m_report(report), m_rowBottoms(std::move(rowBottoms))
{
}

QSize WidgetRasterSource::logicalSize() const
{
    return m_report ? m_report->size() : QSize();
}

QList<qreal> WidgetRasterSource::rowBottoms() const
{
    return m_rowBottoms;
}

void WidgetRasterSource::render(QPainter &painter, const QRectF &band) const
{
    // QRegion holds whole units only, so the band is widened outwards to integers. Without the
    // window background flag, bare areas keep the white that the band was filled with.
    if (m_report)
        m_report->render(&painter, QPoint(0, 0), QRegion(band.toAlignedRect()), QWidget::DrawChildren);
}

// Keeps a reference, not a copy: the document must outlive this source.
DocumentRasterSource::DocumentRasterSource(const StatementDocument &continuous) : m_doc(continuous) {}

QSize DocumentRasterSource::logicalSize() const
{
    // Rounded up so that no fraction of the page is lost: 595.28 by 841.89 becomes 596 by 842.
    return QSize(int(std::ceil(m_doc.pageSize.width())), int(std::ceil(m_doc.pageSize.height())));
}

QList<qreal> DocumentRasterSource::rowBottoms() const
{
    return m_doc.pages.isEmpty() ? QList<qreal>() : vk::rowBottoms(m_doc.pages.first());
}

void DocumentRasterSource::render(QPainter &painter, const QRectF &band) const
{
    painter.save();
    // The shift comes before the clip, so the clip rectangle can be given in the document's own
    // coordinates.
    painter.translate(0, -band.top());
    painter.setClipRect(band);
    paintStatementPage(painter, m_doc, 0);
    painter.restore();
}

// Expects ascending bottoms. With width 1000, height 3000 and bottoms 600, 1300, 2000, 2700, a
// slice is 1414: the first strip ends at 1300, the second at 2700 and the last takes the remaining
// 300.
QList<int> rasterStripHeights(int pixelWidth, int pixelHeight, const QList<int> &rowBottomPixels)
{
    QList<int> heights;
    // The ratio of A4's sides. Scaled to the 566.93 points between the margins, a full slice is
    // about 801.8 points tall and fits the 813.5 available.
    int slice = int(std::floor(pixelWidth * 1.4142));
    if (slice < 1)
        slice = pixelHeight;
    if (slice < 1)
        return heights;
    for (int y = 0; y < pixelHeight;) {
        int end = std::min(y + slice, pixelHeight);
        if (end < pixelHeight) {
            // The last row bottom inside the slice, so no row is cut in two.
            auto it = std::upper_bound(rowBottomPixels.cbegin(), rowBottomPixels.cend(), end);
            // The bottom must lie beyond y, or the strip would have no height and the loop would
            // not advance. A row taller than a slice is therefore cut at the full slice.
            if (it != rowBottomPixels.cbegin() && *std::prev(it) > y)
                end = *std::prev(it);
        }
        heights.append(end - y);
        y = end;
    }
    return heights;
}

// Check error before using the document: strips encoded before a failure are still in it.
RasterResult buildRasterDocument(const RasterSource &source, qreal pixelRatio)
{
    RasterResult result;
    const QSize logical = source.logicalSize();
    const int width = int(std::ceil(logical.width() * pixelRatio));
    const int height = int(std::ceil(logical.height() * pixelRatio));
    if (width <= 0 || height <= 0) {
        result.error = QStringLiteral("Statement view is not ready. Open the statement first.");
        return result;
    }
    QList<int> bottoms;
    for (qreal b : source.rowBottoms())
        bottoms.append(int(std::lround(b * pixelRatio)));
    // rasterStripHeights searches the bottoms by halving, which needs ascending order.
    std::sort(bottoms.begin(), bottoms.end());

    int y = 0;
    for (int stripHeight : rasterStripHeights(width, height, bottoms)) {
        QImage band(width, stripHeight, QImage::Format_RGB32);
        if (band.isNull()) {
            result.error = QStringLiteral("Statement capture failed.");
            return result;
        }
        // A new QImage has undefined contents, and JPEG cannot store transparency.
        band.fill(Qt::white);
        {
            // The inner block ends the painter before the image is encoded.
            QPainter painter(&band);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.scale(pixelRatio, pixelRatio);
            source.render(painter, QRectF(0, y / pixelRatio, logical.width(), stripHeight / pixelRatio));
        }
        RasterStrip strip;
        QBuffer buffer(&strip.jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(85);
        if (!writer.write(band)) {
            result.error = QStringLiteral("Statement capture failed.");
            return result;
        }
        strip.pixels = band.size();
        result.document.strips.append(std::move(strip));
        y += stripHeight;
    }
    return result;
}

namespace {

// Where a strip stands on its page, in PDF points from the bottom left.
QRectF stripPlacement(const QSize &pixels)
{
    const qreal w = kPageWidth - 2 * kMargin;
    const qreal h = w * pixels.height() / pixels.width();
    // PDF measures y upwards, so y is the strip's lower edge. A strip of 1200 by 1697 pixels
    // becomes about 801.7 points tall with y near 26.0, its top one margin below the page's top.
    return QRectF(kMargin, kPageHeight - kMargin - h, w, h);
}

QByteArray number(qreal v)
{
    // Fixed notation, because PDF numbers may not have an exponent.
    return QByteArray::number(v, 'f', 4);
}

} // namespace

bool writeRasterPdf(const RasterDocument &doc, QIODevice &out)
{
    // Objects: 1 catalog, 2 page tree, then per page: page, content, image.
    QList<qint64> offsets;
    qint64 written = 0;
    bool ok = true;
    // Counts the bytes itself instead of asking the device for its position, so offsets start at 0
    // wherever the device stands. After one failed write nothing more is sent and the result is
    // false.
    auto put = [&](const QByteArray &bytes) {
        ok = ok && out.write(bytes) == bytes.size();
        written += bytes.size();
    };
    auto beginObject = [&](int id) {
        if (offsets.size() < id)
            offsets.resize(id);
        offsets[id - 1] = written;
        put(QByteArray::number(id) + " 0 obj\n");
    };

    const int pages = int(doc.strips.size());
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    beginObject(1);
    put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    beginObject(2);
    QByteArray kids;
    // Each page takes three ids, so three strips give the pages 3, 6 and 9.
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + 3 * i) + " 0 R ";
    put("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>\nendobj\n");
    for (int i = 0; i < pages; ++i) {
        const RasterStrip &strip = doc.strips[i];
        const int page = 3 + 3 * i, content = page + 1, image = page + 2;
        beginObject(page);
        put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(kPageWidth) + ' ' + number(kPageHeight)
            + "] /Resources << /XObject << /Im0 " + QByteArray::number(image) + " 0 R >> >> /Contents "
            + QByteArray::number(content) + " 0 R >>\nendobj\n");
        const QRectF at = stripPlacement(strip.pixels);
        // An image fills a unit square in PDF; the matrix stretches it to the strip's size and
        // moves it into place.
        const QByteArray draw = "q " + number(at.width()) + " 0 0 " + number(at.height()) + ' ' + number(at.x())
            + ' ' + number(at.y()) + " cm /Im0 Do Q\n";
        beginObject(content);
        put("<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "endstream\nendobj\n");
        beginObject(image);
        put("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(strip.pixels.width()) + " /Height "
            + QByteArray::number(strip.pixels.height())
            + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length "
            + QByteArray::number(strip.jpeg.size()) + " >>\nstream\n");
        put(strip.jpeg);
        put("\nendstream\nendobj\n");
    }
    const qint64 xref = written;
    // The count includes entry 0, the head of the free list. Each entry must be exactly 20 bytes,
    // hence the padding and the space before the newline.
    QByteArray table = "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : offsets)
        table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    put(table);
    put("trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n");
    return ok;
}

QByteArray rasterPdfBytes(const RasterDocument &doc)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return writeRasterPdf(doc, buffer) ? bytes : QByteArray();
}

bool paintRasterDocument(const RasterDocument &doc, QPagedPaintDevice &device)
{
    // Set before painting begins, with zero margins because stripPlacement already includes them.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const qreal scale = device.logicalDpiX() / 72.0;
    for (int i = 0; i < doc.strips.size(); ++i) {
        // The device starts on its first page, so a new one is asked for only between strips.
        if (i > 0 && !device.newPage())
            return false;
        const RasterStrip &strip = doc.strips[i];
        const QImage image = QImage::fromData(strip.jpeg, "JPEG");
        QRectF at = stripPlacement(strip.pixels);
        at.moveTop(kMargin); // device coordinates run from the top
        painter.drawImage(QRectF(at.x() * scale, at.y() * scale, at.width() * scale, at.height() * scale), image);
    }
    return painter.end();
}

} // namespace vk
