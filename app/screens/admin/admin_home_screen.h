#pragma once

#include "app/screens/admin/admin_common.h"
#include "app/services/admin_notification_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QStackedLayout;

namespace vk {

class AppScope;
class AppTitleBar;

// What the administration pages are made with beside the scope; tests point the
// push sender at their own endpoints, previews answer the table reads themselves.
struct AdminOptions {
    std::optional<PushEndpoints> pushEndpoints{};
    // Reads a whole server table; none: the scope's server client.
    std::function<QCoro::Task<RowsReply>(QString table)> readTable{};

    QCoro::Task<RowsReply> read(AppScope &scope, QString table) const;
};

// The entry of the administration area: the server settings by section, with the
// way to the user list and the push sender. Opened by the dashboard as
// `new AdminHomeScreen(scope)`; a non-administrator sees only `not_authorized`.
class AdminHomeScreen : public QWidget {
    Q_OBJECT

public:
    explicit AdminHomeScreen(AppScope &scope, AdminOptions options = {}, QWidget *parent = nullptr);

    bool isAuthorized() const { return m_authorized; }
    bool isLoading() const { return m_loading; }
    // Editing is allowed only while the last load was answered.
    bool isEditable() const { return m_loaded; }
    const AdminSettings &settings() const { return m_settings; }

    QString _value(const QString &key) const { return admin::storedValue(m_settings, key); }
    static QCoro::Task<void> _load(QPointer<AdminHomeScreen> self);
    static QCoro::Task<void> _showSectionDialog(QPointer<AdminHomeScreen> self, int section);

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    void openUsers();
    void openSender();

    AppScope &m_scope;
    AdminOptions m_options;
    AdminSettings m_settings;
    bool m_authorized = false;
    bool m_loading = true;
    bool m_loaded = false;
    bool m_loadFailed = false;

    AppTitleBar *m_bar = nullptr;
    QStackedLayout *m_views = nullptr;
    QLabel *m_failure = nullptr;
    QList<QWidget *> m_cards;
};

} // namespace vk
