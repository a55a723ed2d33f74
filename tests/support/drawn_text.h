#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace vk::test {

// One run of text as a painter drew it: where it starts on the device, how wide it is,
// its characters in logical order and whether its glyphs run right to left.
struct DrawnRun {
    QRectF box;
    QString text;
    bool rightToLeft = false;
};

// A paint device that keeps the text runs drawn on it (after layout, bidi reordering
// and elision) and the places of pictures, and ignores everything else: what a reader
// would see, in order.
class TextRecorder : public QPaintDevice {
public:
    static constexpr char16_t kPicture = 0xFFFC;

    explicit TextRecorder(QSize size)
        : m_size(size)
        , m_engine(std::make_unique<Engine>(this))
    {
    }
    ~TextRecorder() override
    {
        // A painter must be done with the engine before it goes.
    }

    QPaintEngine *paintEngine() const override { return m_engine.get(); }

    // Paints widget here as it paints itself on screen: a painter of its direction
    // (QWidget::render on its own would hand the widget a left-to-right one).
    void record(QWidget *widget)
    {
        QPainter painter(this);
        painter.setLayoutDirection(widget->layoutDirection());
        widget->render(&painter);
    }
    const QList<DrawnRun> &runs() const { return m_runs; }

    // The characters of the runs whose centre lies in the band [top, bottom), as they
    // stand from left to right, without the invisible direction marks.
    QString visualText(qreal top, qreal bottom) const
    {
        QList<DrawnRun> band;
        for (const DrawnRun &r : m_runs)
            if (r.box.center().y() >= top && r.box.center().y() < bottom)
                band.append(r);
        std::stable_sort(band.begin(), band.end(), [](const DrawnRun &a, const DrawnRun &b) { return a.box.left() < b.box.left(); });
        QString out;
        for (const DrawnRun &r : band) {
            QString t = r.text;
            // A right-to-left run shows its characters backwards, brackets and angles mirrored.
            if (r.rightToLeft) {
                std::reverse(t.begin(), t.end());
                for (QChar &c : t)
                    c = c.mirroredChar();
            }
            for (QChar c : t)
                if (!isMark(c))
                    out.append(c);
        }
        return out;
    }
    QString visualText() const { return visualText(-1e9, 1e9); }

    // The box of the runs that hold datum (or are datum, when exact).
    QRectF boxOf(const QString &datum, bool exact = false) const
    {
        QRectF box;
        for (const DrawnRun &r : m_runs)
            if (exact ? r.text == datum : r.text.contains(datum))
                box = box.isNull() ? r.box : box.united(r.box);
        return box;
    }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0xffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    static bool isMark(QChar c)
    {
        const char16_t u = c.unicode();
        return u == 0x200E || u == 0x200F || (u >= 0x2066 && u <= 0x2069) || (u >= 0x202A && u <= 0x202E);
    }

    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder *owner)
            : QPaintEngine(AllFeatures)
            , m_owner(owner)
        {
        }
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
        }
        // A picture stands in the runs as one object character.
        void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override
        {
            m_owner->m_runs.append({m_transform.mapRect(r), QString(QChar(kPicture)), false});
        }
        void drawImage(const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
        {
            m_owner->m_runs.append({m_transform.mapRect(r), QString(QChar(kPicture)), false});
        }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        void drawRects(const QRectF *, int) override {}
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            const QRectF local(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            m_owner->m_runs.append({m_transform.mapRect(local), item.text(),
                                    bool(item.renderFlags() & QTextItem::RightToLeft)});
        }
        Type type() const override { return User; }

    private:
        TextRecorder *m_owner;
        QTransform m_transform;
    };

    QSize m_size;
    std::unique_ptr<Engine> m_engine;
    QList<DrawnRun> m_runs;
};

} // namespace vk::test
