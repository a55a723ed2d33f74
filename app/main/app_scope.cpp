/*
 * Creates the app's shared providers on first use and lets code find them from an object in a
 * QObject tree. provideTo() marks a root with a scope, of() climbs from an object to the nearest
 * mark, and the getters build what is missing, noting each creation in m_order.
 */
#include "app/main/app_scope.h"

#include "app/providers/app_lang.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/providers/notes_provider.h"
#include "app/utils/async.h"

#include <QObject>
#include <QVariant>

namespace vk {

namespace {

constexpr const char *kScopeProperty = "vkAppScope";

template <class T>
T &made(T *&slot, QStringList &order, const char *name)
{
    // The name is added only when the object is made, so m_order lists first uses without repeats.
    if (!slot) {
        slot = new T;
        order.append(QString::fromLatin1(name));
    }
    return *slot;
}

} // namespace

AppScope::~AppScope()
{
    // Providers never asked for are null, which delete accepts. m_lang is left alone, being the
    // process-wide instance.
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
    // The search starts at `context` itself, so the innermost scope wins; a null context goes
    // straight to the shared instance.
    for (const QObject *o = context; o; o = o->parent()) {
        const QVariant v = o->property(kScopeProperty);
        if (v.isValid())
            return *static_cast<AppScope *>(v.value<void *>());
    }
    return instance();
}

void AppScope::provideTo(QObject *root)
{
    // Only the bare pointer is stored, so this scope must outlive lookups made under `root`.
    root->setProperty(kScopeProperty, QVariant::fromValue(static_cast<void *>(this)));
}

CurrencyProvider &AppScope::currencies()
{
    return made(m_currencies, m_order, "CurrencyProvider");
}

LedgerProvider &AppScope::ledger()
{
    return made(m_ledger, m_order, "LedgerProvider");
}

NotesProvider &AppScope::notes()
{
    return made(m_notes, m_order, "NotesProvider");
}

AppLang &AppScope::lang()
{
    if (!m_lang) {
        // One language holder per process: appTr finds the same one.
        m_lang = &AppLang::instance();
        m_order.append(QStringLiteral("AppLang"));
        detach(m_lang->load(), QStringLiteral("AppLang"));
    }
    return *m_lang;
}

} // namespace vk
