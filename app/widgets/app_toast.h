#pragma once

#include "app/widgets/elided_label.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

class QWidget;

namespace vk {

// The kind of a toast; it chooses the icon and nothing else.
enum class ToastType { warning, error, success, info };

// Shows one toast at a time at the bottom of its window: a new toast replaces the
// current one, and each closes by itself after duration() (2 s).
class ToastHost : public QObject {
    Q_OBJECT

public:
    explicit ToastHost(QWidget *window);
    ~ToastHost() override;

    QWidget *window() const { return m_window; }

    void showToast(const QString &message, ToastType type);
    void hideCurrent();
    // Puts the toasts shown in window above a dialog that opened after them.
    static void raiseToastsOf(QWidget *window);

    bool isShowing() const { return m_view != nullptr; }
    QString currentMessage() const;
    ToastType currentType() const { return m_type; }
    // The pill on screen, or none.
    QWidget *currentView() const { return m_view; }
    ElidedLabel *currentLabel() const { return m_label; }

    // Time left before the current toast closes (negative when none shows).
    std::chrono::milliseconds remainingTime() const { return m_timer.remainingTimeAsDuration(); }
    std::chrono::milliseconds duration() const { return m_duration; }
    // Tests shorten the time a toast stays.
    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }

    static constexpr std::chrono::milliseconds kDefaultDuration{2000};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    // The top-level window of the host's view: the toast stands above the scrims of
    // the dialogs, which cover that whole window.
    QWidget *surface() const { return m_window ? m_window->window() : nullptr; }

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_view;
    QPointer<ElidedLabel> m_label;
    ToastType m_type = ToastType::info;
    QTimer m_timer;
    std::chrono::milliseconds m_duration = kDefaultDuration;
};

// The process-wide handle of the application's toast host; the shell attaches its
// host, and toasts asked for without a view go there.
class ToastMessengerKey {
public:
    void attach(ToastHost *host) { m_host = host; }
    void detach() { m_host.clear(); }
    ToastHost *currentHost() const { return m_host; }

private:
    QPointer<ToastHost> m_host;
};

// The one way a user-facing outcome is shown. None of these waits, answers or raises;
// with no host to show it (no shell yet) the toast is dropped.
class AppToast {
public:
    static ToastMessengerKey &scaffoldMessengerKey();

    // context: a view inside the window whose host shows the toast; none (or a view
    // outside any host) uses the process-wide key.
    static void show(const QObject *context, const QString &message, ToastType type);
    static void error(const QString &message, const QObject *context);
    static void warning(const QString &message, const QObject *context);
    static void info(const QString &message, const QObject *context = nullptr);
    static void success(const QString &message, const QObject *context = nullptr);

    // The host a toast for context would go to, or none.
    static ToastHost *hostFor(const QObject *context);
};

} // namespace vk
