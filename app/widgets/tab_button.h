#pragma once

#include <QToolButton>

namespace vk {

// One tab of a tab bar made of buttons. It is not checkable: assistive tools get
// a press action that opens the tab (a checkable button offers only "Toggle",
// which checks it without opening anything) and the selected state of the tab
// shown. Style sheets see the selection as the property vkSelected.
class TabButton : public QToolButton {
    Q_OBJECT

public:
    explicit TabButton(QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

private:
    bool m_selected = false;
};

} // namespace vk
