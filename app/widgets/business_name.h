#pragma once

#include <QCoroTask>
#include <QLabel>

namespace vk {

// The business name in capitals (bold 13 px dark slate), read every time it is built
// (or reload()ed); "VARNO KELTO" while it loads.
class BusinessName : public QLabel {
    Q_OBJECT

public:
    explicit BusinessName(QWidget *parent = nullptr);
    void reload();

private:
    QCoro::Task<> load();
    int m_generation = 0;
};

} // namespace vk
