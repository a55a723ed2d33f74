#pragma once

#include "app/models/party_model.h"
#include "app/services/api_service.h"
#include "app/services/sync_service.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace vk {

class AppScope;
class AuthProvider;
class DisplayFlags;

// The waits and limits of the dashboard's background work; tests scale them down.
struct DashboardTimings {
    std::chrono::milliseconds backupDebounce{5000};
    std::chrono::milliseconds accountCheckLimit{10000};
    std::chrono::milliseconds currencyLoadLimit{5000};
    std::chrono::milliseconds currencyRefreshLimit{20000};
    std::chrono::milliseconds noticeReadLimit{8000};
    qint64 remoteLinkIntervalMicros = 300'000'000;
    qint64 doubleBackMicros = 2'000'000;
};

// The pages the dashboard opens. Each returns a new page for the navigator; the
// defaults are plain placeholders until the screens of those areas exist.
enum class DashboardPage {
    parties, notes, ledger, // tabs
    transactionReceived, transactionGiven, categories, noteEditor, profile, settings, support, admin,
};

// Pages about one party, opened from a card.
enum class DashboardPartyPage { detail, reminder, scheduleReminder };

// What the dashboard reaches outside its holders. fromProcess() wires the real services;
// tests replace members with fakes.
struct DashboardServices {
    AuthProvider *auth = nullptr;
    DisplayFlags *displayFlags = nullptr;
    // The account check (AuthProvider::ensureActiveAccount unless replaced).
    std::function<QCoro::Task<bool>()> ensureActiveAccount;
    // A forced run (an explicit request ignores the auto-backup switch).
    std::function<QCoro::Task<SyncResult>(qint64 userId)> forcedSync;
    std::function<QCoro::Task<int>(qint64 userId)> countPendingRows;
    std::function<QCoro::Task<bool>()> isOnline;
    std::function<QCoro::Task<QJsonObject>(QString email)> serverFullBackup;
    std::function<QCoro::Task<bool>()> refreshRemoteLink;
    std::function<QCoro::Task<void>(qint64 userId)> checkIntegrityAndSync;
    std::function<void(qint64 userId)> scheduleAutoBackup;
    std::function<QCoro::Task<void>(QWidget *context)> updateGate;
    // The given setting keys, asked one by one; none when any query had no answer.
    std::function<QCoro::Task<std::optional<QHash<QString, QString>>>(QStringList keys)> readSettings;
    std::function<QCoro::Task<QSet<int>>()> pendingReminderIds;
    std::function<QCoro::Task<bool>(QUrl url)> openUrl;
    // Microseconds since the epoch.
    std::function<qint64()> nowMicros;
    std::function<QWidget *()> loginPage;
    // Pages opened from tabs and the menu; onBack returns a tab to the home tab.
    std::function<QWidget *(DashboardPage page, std::function<void()> onBack)> page;
    std::function<QWidget *(DashboardPartyPage page, const PartyModel &party)> partyPage;
    // The second back press on the home tab.
    std::function<void(QWidget *dashboard)> closeApplication;
    DashboardTimings timings{};

    static DashboardServices fromProcess(AppScope &scope);
};

} // namespace vk
