#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;
class QPainter;
class QPagedPaintDevice;
class QWidget;

namespace vk {

struct StatementDocument;

// What the raster form takes a picture of: a report of a logical size, the
// bottoms of its rows (logical units, ascending) and a way to paint any band.
class RasterSource {
public:
    virtual ~RasterSource() = default;
    virtual QSize logicalSize() const = 0;
    virtual QList<qreal> rowBottoms() const = 0;
    // Paints the band of the report with its top left corner at the painter's
    // origin, in logical units (the painter is already scaled to pixels).
    virtual void render(QPainter &painter, const QRectF &band) const = 0;
};

// The on-screen report widget, painted whole (also the part scrolled away).
class WidgetRasterSource : public RasterSource {
public:
    WidgetRasterSource(QWidget *report, QList<qreal> rowBottoms);
    QSize logicalSize() const override;
    QList<qreal> rowBottoms() const override;
    void render(QPainter &painter, const QRectF &band) const override;

private:
    QWidget *m_report;
    QList<qreal> m_rowBottoms;
};

// A statement document laid out as one continuous page (no pagination).
class DocumentRasterSource : public RasterSource {
public:
    explicit DocumentRasterSource(const StatementDocument &continuous);
    QSize logicalSize() const override;
    QList<qreal> rowBottoms() const override;
    void render(QPainter &painter, const QRectF &band) const override;

private:
    const StatementDocument &m_doc;
};

struct RasterStrip {
    QByteArray jpeg; // one page's picture, quality 85
    QSize pixels;
};

struct RasterDocument {
    QList<RasterStrip> strips;
};

// Strip heights in pixels for a picture: each at most floor(width × 1.4142),
// ending at the last row bottom that fits unless one row is taller than a strip.
QList<int> rasterStripHeights(int pixelWidth, int pixelHeight, const QList<int> &rowBottomPixels);

// Renders the source band by band at the ratio (never the whole picture at
// once) and encodes each band as JPEG. Fails with the message to show.
struct RasterResult {
    RasterDocument document;
    QString error;
};
RasterResult buildRasterDocument(const RasterSource &source, qreal pixelRatio = 1.5);

// One A4 page per strip, the JPEG bytes embedded as they are, scaled to the width
// inside the 0.5 cm margins and anchored at the top centre.
bool writeRasterPdf(const RasterDocument &doc, QIODevice &out);
QByteArray rasterPdfBytes(const RasterDocument &doc);
// The same pages onto a printer or any paged device.
bool paintRasterDocument(const RasterDocument &doc, QPagedPaintDevice &device);

} // namespace vk
