#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QTextLayout;

namespace vk {

// Plain text (never read as markup), wrapped at word boundaries and cut with an
// ellipsis after maxLines lines. The foreground role's colour draws it. Every line
// runs in the widget's layout direction, not in the direction of its first letter,
// so a Latin name that opens an Arabic sentence keeps the sentence right to left.
// The toolkit's label for any text that may take more than one line.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // 0 means no limit.
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int lines);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // The lines as drawn at the current width; the last one ends in "…" when cut.
    QStringList displayedLines() const { return lines(textWidth()); }
    bool isElided() const;
    // Displayed line `index` laid out exactly as it is painted (direction, alignment,
    // width), at the origin; none past the last line.
    std::unique_ptr<QTextLayout> lineLayout(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int textWidth() const;
    QStringList lines(int width, bool *elided = nullptr) const;
    std::unique_ptr<QTextLayout> layoutOf(const QString &lineText) const;

    QString m_text;
    int m_maxLines = 0;
    Qt::Alignment m_alignment = Qt::AlignLeading | Qt::AlignVCenter;
};

} // namespace vk
