#pragma once

#include <QCoroTask>
#include <QList>
#include <QWidget>

class QStackedLayout;

namespace vk {

// A page that may refuse to be left by the user's back action (back key, mouse
// back button, the title bar's back arrow). The code's own pop() is never asked.
class BackHandler {
public:
    virtual ~BackHandler() = default;
    // True lets the page go.
    virtual QCoro::Task<bool> handleBack() = 0;
};

// A stack of pages in one window; only the top page is shown. The navigator owns
// its pages: a page that leaves the stack is deleted later, so its pending work
// must check a QPointer to itself after every wait.
class Navigator : public QWidget {
    Q_OBJECT

public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The nearest navigator that holds context, or none.
    static Navigator *of(const QObject *context);

    void push(QWidget *page);
    // Removes the top page; the first page stays (false then).
    bool pop();
    // Puts page in place of the top page (pushes it onto an empty stack).
    void replace(QWidget *page);
    // Removes every page and leaves page as the only one.
    void replaceAll(QWidget *page);
    // Removes a page anywhere in the stack; false when it is not on it or is the only one.
    bool remove(QWidget *page);

    // The user's back action (Alt+Left, the mouse back button, Escape): closes the top
    // overlay dialog of the window when it may be dismissed, else asks the top page
    // (BackHandler), even the only one, and pops it unless it is the first. True when
    // something closed.
    QCoro::Task<bool> maybePop();

    int depth() const { return int(m_pages.size()); }
    bool canPop() const { return m_pages.size() > 1; }
    QWidget *top() const { return m_pages.isEmpty() ? nullptr : m_pages.last(); }
    QList<QWidget *> routes() const { return m_pages; }

Q_SIGNALS:
    // After every change of the stack.
    void routesChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void adopt(QWidget *page);
    void discard(QWidget *page);
    void showTop();

    QStackedLayout *m_stack = nullptr;
    QList<QWidget *> m_pages;
    bool m_asking = false;
};

} // namespace vk
