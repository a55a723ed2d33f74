#pragma once

#include <QPushButton>
#include <QString>

namespace vk {

// A push button that shows its label as written: "&" is a letter, never a
// shortcut marker, so "Create Account & Start" keeps its "&". Every toolkit
// button with a text from the tables or from data is one of these. A layout may make it
// narrower than its label: the label is then cut with "…", never clipped.
class AppButton : public QPushButton {
    Q_OBJECT

public:
    explicit AppButton(const QString &label = {}, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);

    // The button text that displays label unchanged ("&" doubled).
    static QString buttonText(const QString &label);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};

} // namespace vk
