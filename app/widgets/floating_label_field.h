#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace vk {

class ElidedLabel;
class IconGlyph;

// A form field: white, outlined with rounded corners, its label inside while the
// field is empty and unfocused and floating on the outline otherwise. The hint shows
// only while the label floats; an error text shows below. The label is painted, so
// it is also the editor's accessible name.
class FloatingLabelField : public QWidget {
    Q_OBJECT

public:
    explicit FloatingLabelField(const QString &label = {}, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *revealButton() const { return m_reveal; }

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QString hint() const { return m_hint; }
    void setHint(const QString &hint);
    QString text() const;
    void setText(const QString &text);
    QString errorText() const { return m_error; }
    void setErrorText(const QString &error);
    // An icon of the icon font before the text; 0 removes it.
    void setLeadingIcon(char16_t codePoint);
    // Hidden input with an eye button that shows it.
    void setPasswordMode(bool password);

    bool isLabelFloating() const;
    // Where the label is painted now, in this widget's coordinates.
    QRect labelRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString &text);
    void returnPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshNames();
    QFont labelFont(bool floating) const;
    QRect editorSpan() const;

    QLineEdit *m_edit = nullptr;
    IconGlyph *m_icon = nullptr;
    QToolButton *m_reveal = nullptr;
    ElidedLabel *m_errorLabel = nullptr;
    QString m_label;
    QString m_hint;
    QString m_error;

    static constexpr int kBoxHeight = 56;
    static constexpr int kBoxTop = 8; // room for the floating label on the outline
};

} // namespace vk
