#pragma once

#include <QAccessible>
#include <QCoroTask>
#include <QCoreApplication>
#include <QEvent>
#include <QGlyphRun>
#include <QTest>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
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
