#pragma once

#include "app/models/user_model.h"
#include "app/screens/settings/sign_out_flow.h"
#include "app/services/sync_service.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace vk {

class AppScope;
class AppTitleBar;
class AuthProvider;
class CurrencyProvider;
class DisplayFlags;
class ElidedLabel;
class IconGlyph;
class LedgerProvider;
class NotesProvider;
class PreferenceStore;
class ProgressRing;
class ToggleSwitch;
class UserVerifier;

// What the settings screen reaches besides the scope's holders. fromScope() wires the
// real engine and stores; tests replace members with fakes.
struct SettingsServices {
    AuthProvider *auth = nullptr;
    DisplayFlags *displayFlags = nullptr;
    std::shared_ptr<PreferenceStore> preferences{}; // none: the process store
    std::shared_ptr<UserVerifier> verifier{};       // none: the registered one
    std::function<QCoro::Task<bool>()> isOnline;
    // An explicit request: runs although automatic backup is off.
    std::function<QCoro::Task<SyncResult>(qint64 userId)> forcedSync;
    std::function<QCoro::Task<SyncResult>(qint64 userId)> backupToCloud;
    std::function<QCoro::Task<RestoreResult>(qint64 userId, std::optional<QString> email)> restoreFromCloud;
    std::function<void(qint64 userId)> scheduleAutoBackup;
    std::function<QCoro::Task<int>(qint64 userId)> countPendingRows;
    std::function<QCoro::Task<std::optional<UserModel>>(qint64 userId)> getUserById;
    // The running program's version and build ("1.9.0+9"); none when it cannot be read.
    std::function<std::optional<QString>()> version;
    SignOutDeps signOut{};

    static SettingsServices fromScope(AppScope &scope);
};

// The settings page: app lock, interface and message language, secondary sums,
// automatic backup, backup, restore, synchronise now and sign-out, with the times of
// the last runs and the program's version.
class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    struct State {
        std::optional<QString> lastSync;
        std::optional<QString> lastBackup;
        std::optional<QString> lastRestore;
        std::optional<QString> lastError;
        QString version;
        bool autoBackup = true;
        bool lockEnabled = false;
        bool lockAvailable = false;
        QString messageLang = QStringLiteral("en");
        bool busy = false;
    };

    static constexpr const char *kAutoBackupKey = "auto_backup_enabled";

    // Services left empty take the scope's (SettingsServices::fromScope).
    explicit SettingsScreen(AppScope &scope, SettingsServices services = {}, QWidget *parent = nullptr);

    const State &state() const { return m_state; }
    // Done once the first read of the preferences and of the lock has come back.
    bool isLoaded() const { return m_prefsLoaded && m_lockChecked; }

    // A stored time as shown: day/month/year hour:minute, without leading zeros but for
    // the minute; none when nothing is stored; a text that is no ISO-8601 time as stored.
    static std::optional<QString> formatDateTime(const std::optional<QString> &stored);

    QCoro::Task<void> loadTimestamps();
    QCoro::Task<void> handleBackup();
    QCoro::Task<void> handleRestore();
    QCoro::Task<void> handleSyncNow();
    QCoro::Task<void> setLock(bool on);
    QCoro::Task<void> setSecondarySum(bool on);
    void setAutoBackup(bool on);
    QCoro::Task<void> setMessageLang(QString code);

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildSwitchRow(QWidget *parent, ToggleSwitch *&toggle, ElidedLabel *&title, ElidedLabel *&subtitle,
                            const QString &name);
    QPushButton *buildActionRow(QWidget *parent, const QString &name, ElidedLabel *&title, ElidedLabel *&subtitle,
                                IconGlyph *&arrow, ProgressRing *&ring);
    QComboBox *buildLanguageBox(QWidget *parent, const QString &name);
    QCoro::Task<void> checkLock();
    // The checks before a server operation: a guest is refused (with guestKey's warning
    // when given), so is a second start while busy; when askNetwork, an offline device
    // gets offlineKey's warning. True: go on, the screen is still there.
    QCoro::Task<bool> mayStart(const char *guestKey, bool askNetwork, const char *offlineKey);
    void render();
    void setBusy(bool busy);
    qint64 userId() const;
    PreferenceStore &prefs() const;

    AppScope &m_scope;
    SettingsServices m_services;
    LedgerProvider &m_ledger;
    NotesProvider &m_notes;
    CurrencyProvider &m_currencies;
    State m_state;
    bool m_prefsLoaded = false;
    bool m_lockChecked = false;
    bool m_lockRunning = false;

    AppTitleBar *m_bar = nullptr;
    QList<QPair<ElidedLabel *, const char *>> m_sections;
    ToggleSwitch *m_lock = nullptr;
    ElidedLabel *m_lockTitle = nullptr;
    ElidedLabel *m_lockSubtitle = nullptr;
    QComboBox *m_language = nullptr;
    QComboBox *m_messageLanguage = nullptr;
    ToggleSwitch *m_secondary = nullptr;
    ElidedLabel *m_secondaryTitle = nullptr;
    ElidedLabel *m_secondarySubtitle = nullptr;
    ToggleSwitch *m_autoBackup = nullptr;
    ElidedLabel *m_autoBackupTitle = nullptr;
    ElidedLabel *m_autoBackupSubtitle = nullptr;
    QPushButton *m_backup = nullptr;
    ElidedLabel *m_backupTitle = nullptr;
    ElidedLabel *m_backupSubtitle = nullptr;
    IconGlyph *m_backupArrow = nullptr;
    ProgressRing *m_backupRing = nullptr;
    QPushButton *m_restore = nullptr;
    ElidedLabel *m_restoreTitle = nullptr;
    ElidedLabel *m_restoreSubtitle = nullptr;
    IconGlyph *m_restoreArrow = nullptr;
    ProgressRing *m_restoreRing = nullptr;
    ElidedLabel *m_syncTitle = nullptr;
    ElidedLabel *m_syncSubtitle = nullptr;
    QToolButton *m_syncButton = nullptr;
    QPushButton *m_signOut = nullptr;
    ElidedLabel *m_signOutTitle = nullptr;
    QLabel *m_version = nullptr;
};

} // namespace vk
