#pragma once

#include <QComboBox>

namespace vk {

// A drop-down that assistive tools know by its label: its accessible name, else the
// text of the label whose buddy it is. (On Linux Qt's own drop-down is named by its
// current item, so every filter read out as "All".) The current item is its value.
class NamedComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit NamedComboBox(QWidget *parent = nullptr);
    // The name assistive tools read.
    QString spokenName() const;
};

} // namespace vk
