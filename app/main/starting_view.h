#pragma once

#include <QWidget>

namespace vk {

// What the program shows until its shell is there: the product name and "starting…".
class StartingView : public QWidget {
    Q_OBJECT
public:
    explicit StartingView(QWidget *parent = nullptr);
};

} // namespace vk
