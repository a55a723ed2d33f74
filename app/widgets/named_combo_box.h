#pragma once

#include <QComboBox>

namespace vk {

// A drop-down that assistive tools know by its label and its current entry together
// ("Sort Order: Name (A to Z)"), kept up to date: Qt 6.4 offers a drop-down no value
// interface, so the name is the only place a screen reader finds the entry. The label
// is its accessible name, else the text of the label whose buddy it is.
// It fits any width: its size follows a few characters, not its longest entry, the
// shown entry is cut with "…", and the open list is never wider than the window.
class NamedComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit NamedComboBox(QWidget *parent = nullptr);
    // The name assistive tools read.
    QString spokenName() const;
    // The label part of that name.
    QString labelText() const;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vk
