/*
 * Makes the app's state holders on demand and lets any view find them by walking up its parents.
 * Services given in the options are passed to the holders; sync(), api() and db() turn an empty
 * option into the process's own service at each call.
 */
#include "app/providers/app_scope.h"

#include "app/providers/app_lang.h"
#include "app/database/db_helper.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/services/api_service.h"
#include "app/services/sync_service.h"
#include "app/utils/async.h"

#include <QObject>
#include <QVariant>

namespace vk {

namespace {

constexpr const char *kScopeProperty = "vkAppScope";

// The name is added after make() returns, so a holder that looked up another while being made
// would be listed after it.
template <class T, class Make>
T &made(T *&slot, QStringList &order, const char *name, Make make)
{
    if (!slot) {
        slot = make();
        order.append(QString::fromLatin1(name));
    }
    return *slot;
}

} // namespace

AppScope::AppScope(AppScopeOptions options)
    : m_options(std::move(options))
{
    // Only gaps are filled, so a caller can still give the sign-in holder a different database,
    // client or engine from the rest of the scope.
    if (!m_options.auth.db)
        m_options.auth.db = m_options.db;
    if (!m_options.auth.api)
        m_options.auth.api = m_options.api;
    if (!m_options.auth.sync)
        m_options.auth.sync = m_options.sync;
}

AppScope::~AppScope()
{
    // Holders that were never looked up are null, which delete accepts. m_lang is left out because
    // it belongs to the process and is shared between scopes.
    delete m_auth;
    delete m_notes;
    delete m_ledger;
    delete m_currencies;
}

AppScope &AppScope::instance()
{
    static AppScope *scope = new AppScope; // never released (see the class comment)
    return *scope;
}

AppScope &AppScope::of(const QObject *context)
{
    for (const QObject *o = context; o; o = o->parent()) {
        const QVariant v = o->property(kScopeProperty);
        if (v.isValid())
            return *static_cast<AppScope *>(v.value<void *>());
    }
    return instance();
}

void AppScope::provideTo(QObject *root)
{
    // The property carries a bare address and does not keep the scope alive, so the scope must
    // outlive every lookup made below root.
    root->setProperty(kScopeProperty, QVariant::fromValue(static_cast<void *>(this)));
}

AuthProvider &AppScope::auth()
{
    return made(m_auth, m_order, "AuthProvider", [this] { return new AuthProvider(m_options.auth); });
}

CurrencyProvider &AppScope::currencies()
{
    return made(m_currencies, m_order, "CurrencyProvider",
                [this] { return new CurrencyProvider(m_options.db, m_options.api); });
}

LedgerProvider &AppScope::ledger()
{
    return made(m_ledger, m_order, "LedgerProvider", [this] { return new LedgerProvider(m_options.db, m_options.sync); });
}

NotesProvider &AppScope::notes()
{
    return made(m_notes, m_order, "NotesProvider", [this] { return new NotesProvider(m_options.db, m_options.sync); });
}

SyncService &AppScope::sync() const
{
    return m_options.sync ? *m_options.sync : SyncService::instance();
}

ApiClient &AppScope::api() const
{
    return m_options.api ? *m_options.api : ApiService::client();
}

DBHelper &AppScope::db() const
{
    return m_options.db ? *m_options.db : DBHelper::instance();
}

AppLang &AppScope::lang()
{
    if (!m_lang) {
        // One language holder per process: appTr finds the same one.
        m_lang = &AppLang::instance();
        m_order.append(QStringLiteral("AppLang"));
        // m_lang is set before the load starts, so a lookup made while the load notifies views
        // finds the holder and starts no second load.
        detach(m_lang->load(), QStringLiteral("AppLang"));
    }
    return *m_lang;
}

} // namespace vk
