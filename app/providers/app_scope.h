#pragma once

#include "app/providers/auth_provider.h"

#include <QStringList>

class QObject;

namespace vk {

class AppLang;
class SyncService;
class CurrencyProvider;
class LedgerProvider;
class NotesProvider;

// What a scope's holders are made with; empty members take the process's services.
struct AppScopeOptions {
    AuthProviderOptions auth{};
    DBHelper *db = nullptr;
    ApiClient *api = nullptr;
    SyncService *sync = nullptr;
};

// The state holders every screen looks up. Each is made at its first lookup and then
// handed to every later one. The process's scope never releases its holders, not even
// at exit, so work still running at shutdown never meets a deleted holder; a scope a
// test makes owns its holders.
class AppScope {
public:
    explicit AppScope(AppScopeOptions options = {});
    ~AppScope();
    AppScope(const AppScope &) = delete;
    AppScope &operator=(const AppScope &) = delete;

    // The process's scope.
    static AppScope &instance();
    // The scope provided to context or one of its ancestors (provideTo), else instance().
    static AppScope &of(const QObject *context);
    // Views below root find this scope.
    void provideTo(QObject *root);

    AuthProvider &auth();
    CurrencyProvider &currencies();
    LedgerProvider &ledger();
    NotesProvider &notes();
    // The interface language; its saved choice is read in the background once the
    // first lookup has made it.
    AppLang &lang();

    // The synchronisation engine and the server client the holders work with.
    SyncService &sync() const;
    ApiClient &api() const;
    DBHelper &db() const;

    // Names of the holders made so far, in the order they were made.
    QStringList createdOrder() const { return m_order; }

private:
    AppScopeOptions m_options;
    AuthProvider *m_auth = nullptr;
    CurrencyProvider *m_currencies = nullptr;
    LedgerProvider *m_ledger = nullptr;
    NotesProvider *m_notes = nullptr;
    AppLang *m_lang = nullptr;
    QStringList m_order;
};

} // namespace vk
