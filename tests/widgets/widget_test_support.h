#pragma once

#include <QAccessible>
#include <QCoroTask>
#include <QCoreApplication>
#include <QEvent>
#include <QGlyphRun>
#include <QImage>
#include <QTest>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vk::test {

// Starts a task and lets the test act while it waits; done() tells when it finished.
template <class T>
class Started {
public:
    explicit Started(QCoro::Task<T> task)
        : m_state(std::make_shared<State>())
    {
        [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
            s->value.emplace(co_await std::move(t));
        }(std::move(task), m_state);
    }
    bool done() const { return m_state->value.has_value(); }
    // Waits (at most limit ms) for the task to finish.
    bool wait(int limitMs = 5000) const
    {
        return QTest::qWaitFor([this] { return done(); }, limitMs);
    }
    const T &value() const { return *m_state->value; }

private:
    struct State {
        std::optional<T> value;
    };
    std::shared_ptr<State> m_state;
};

// Runs the deletions that deleteLater() queued.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The characters of a laid-out text in the order their glyphs stand from left to
// right; characters drawn with no glyph of their own (direction marks) are left out
// and a no-break space reads as a blank.
inline QString visualOrder(const QTextLayout &layout)
{
    const QString text = layout.text();
    std::vector<std::pair<qreal, qsizetype>> placed;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).category() == QChar::Other_Format)
            continue;
        qreal x = std::numeric_limits<qreal>::max();
        for (const QGlyphRun &run : layout.glyphRuns(int(i), 1))
            for (const QPointF &p : run.positions())
                x = std::min(x, p.x());
        if (x != std::numeric_limits<qreal>::max())
            placed.emplace_back(x, i);
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QString out;
    for (const auto &[x, i] : placed)
        out += text.at(i) == QChar(0x00A0) ? QChar(u' ') : text.at(i);
    return out;
}

// The accessible names and descriptions under root that hold an icon-font glyph
// (a private-use code point), which assistive tools would read out as a number.
inline QStringList textsWithIconCodePoints(QWidget *root)
{
    QStringList found;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(root) && w != root)
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (!iface)
            continue;
        for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description}) {
            const QString text = iface->text(kind);
            if (std::any_of(text.begin(), text.end(),
                            [](QChar c) { return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF; }))
                found.append(w->metaObject()->className() + QStringLiteral(" ") + w->objectName() + QStringLiteral(": ") + text);
        }
    }
    return found;
}

// WCAG contrast ratio of two colours (1 to 21).
inline double contrastRatio(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a control shows as the user sees it: its area of the window, drawn with
// everything under and over it.
inline QImage seenOnScreen(const QWidget *widget)
{
    QWidget *window = widget->window();
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
}

struct Ink {
    QColor ground; // the colour at the picture's top-left corner
    QColor ink;    // the pixel of the strongest contrast with it
    double contrast = 1;
};

// The glyph or text colour of a picture of one control: the pixel that stands out
// most from its ground.
inline Ink inkOf(const QImage &image)
{
    Ink out;
    if (image.isNull())
        return out;
    out.ground = image.pixelColor(1, 1);
    out.ink = out.ground;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double ratio = contrastRatio(c, out.ground);
            if (ratio > out.contrast) {
                out.contrast = ratio;
                out.ink = c;
            }
        }
    return out;
}

// Left edge of the glyph of character index in a laid-out text.
inline qreal glyphX(const QTextLayout &layout, int index)
{
    qreal x = std::numeric_limits<qreal>::max();
    for (const QGlyphRun &run : layout.glyphRuns(index, 1))
        for (const QPointF &p : run.positions())
            x = std::min(x, p.x());
    return x;
}

} // namespace vk::test
