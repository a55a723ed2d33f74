#pragma once

#include <QWidget>

#include <functional>

namespace vk {

class AppTitleBar;
class ElidedLabel;

// A page whose screen is not built yet: its title bar and one honest line.
class PlaceholderPage : public QWidget {
    Q_OBJECT

public:
    // titleKey: the text key of the page's title; onBack: what the back arrow does
    // (none pops the page).
    PlaceholderPage(const char *titleKey, std::function<void()> onBack = {}, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    const char *m_titleKey;
    AppTitleBar *m_bar = nullptr;
    ElidedLabel *m_text = nullptr;
};

} // namespace vk
