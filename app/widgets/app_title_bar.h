#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QToolButton;

namespace vk {

class ElidedLabel;

// The indigo title bar of a screen: a back arrow while the screen's navigator can
// go back, the title at the start, then the action buttons.
class AppTitleBar : public QWidget {
    Q_OBJECT

public:
    explicit AppTitleBar(const QString &title = {}, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);
    // Auto (default) shows the arrow when the navigator holding the bar can pop.
    enum class Back { automatic, shown, hidden };
    void setBack(Back back);
    // The back arrow runs this instead of the navigator's back action.
    void setOnBack(std::function<void()> onBack) { m_onBack = std::move(onBack); }

    // An icon button at the end; the bar owns it.
    // toolTip is the action's text: its tooltip and its accessible name.
    QToolButton *addAction(char16_t icon, const QString &toolTip, std::function<void()> onClick);
    // Any widget at the end (a logo, a menu button).
    void addWidget(QWidget *widget);

    QToolButton *backButton() const { return m_backButton; }
    ElidedLabel *titleLabel() const { return m_title; }

    static constexpr int kHeight = 56;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshBack();

    QToolButton *m_backButton = nullptr;
    ElidedLabel *m_title = nullptr;
    QHBoxLayout *m_actions = nullptr;
    Back m_back = Back::automatic;
    std::function<void()> m_onBack;
};

} // namespace vk
