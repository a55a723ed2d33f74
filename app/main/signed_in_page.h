#pragma once

#include <QWidget>

class QLabel;

namespace vk {

class AppScope;

// What a signed-in user sees until the dashboard is there: who is signed in.
class SignedInPage : public QWidget {
    Q_OBJECT

public:
    explicit SignedInPage(AppScope &scope, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    AppScope &m_scope;
    QLabel *m_text = nullptr;
};

} // namespace vk
