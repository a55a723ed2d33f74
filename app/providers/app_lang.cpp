#include "app/providers/app_lang.h"

#include "app/utils/diagnostics.h"
#include "app/utils/lang/lang_table.h"
#include "app/utils/language_texts.h"
#include "platform/preference_store.h"
#include "platform/services.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>

#include <exception>

namespace vk {

namespace {

constexpr const char *kPrefKey = "app_lang";
// Dynamic property on a root that names the holder provided to it.
constexpr const char *kProvidedProperty = "_vk_app_lang";

QString fromTable(QStringView text)
{
    // The table outlives every string: no copy, no allocation.
    return QString::fromRawData(text.data(), text.size());
}

// What appTr and appTrStatic read: the holder of the view, which subscribes it.
QString textsOfHolder(const QObject *context, QObject *subscriber, QAnyStringView key)
{
    AppLang &lang = AppLang::of(context);
    if (subscriber)
        lang.subscribe(subscriber);
    return lang.tr(key);
}

// Handed in as the program loads this file, before any view asks for a text.
[[maybe_unused]] const bool kTextsHandedIn = (setLanguageTexts(&textsOfHolder), true);

} // namespace

AppLang::AppLang(PreferenceStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

AppLang::~AppLang()
{
    for (const auto &root : std::as_const(m_providedTo)) {
        if (root && root->property(kProvidedProperty).value<QObject *>() == this)
            root->setProperty(kProvidedProperty, QVariant());
    }
}

AppLang &AppLang::instance()
{
    // Lives for the whole process, like the other state holders.
    static AppLang *holder = new AppLang();
    return *holder;
}

AppLang &AppLang::of(const QObject *context)
{
    for (const QObject *o = context; o; o = o->parent()) {
        const QVariant v = o->property(kProvidedProperty);
        if (v.isValid()) {
            if (auto *lang = qobject_cast<AppLang *>(v.value<QObject *>()))
                return *lang;
        }
    }
    return instance();
}

void AppLang::provideTo(QObject *root)
{
    if (!root)
        return;
    root->setProperty(kProvidedProperty, QVariant::fromValue<QObject *>(this));
    m_providedTo.append(root);
}

const QStringList &AppLang::supportedCodes()
{
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("bn"),
                                   QStringLiteral("ar"), QStringLiteral("hi")};
    return codes;
}

bool AppLang::isSupported(const QString &code)
{
    return lang::languageIndex(code) >= 0;
}

const QList<LanguageName> &AppLang::languageNames()
{
    static const QList<LanguageName> names{
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("bn"), QStringLiteral("বাংলা")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
    };
    return names;
}

QString AppLang::languageName(const QString &code)
{
    for (const auto &n : languageNames()) {
        if (n.code == code)
            return n.name;
    }
    return code;
}

QLocale AppLang::locale() const
{
    return QLocale(m_code);
}

QString AppLang::tr(QAnyStringView key) const
{
    return textIn(m_code, key);
}

QString AppLang::textIn(const QString &code, QAnyStringView key)
{
    const qsizetype row = lang::rowOf(key);
    if (row < 0)
        return key.toString();
    int column = lang::languageIndex(code);
    if (column < 0)
        column = lang::En;
    // Every row holds all four languages (the generator refuses gaps), so the
    // English fallback for a missing text is the row's English column.
    const QStringView text = lang::textAt(row, column);
    return fromTable(text.isEmpty() ? lang::textAt(row, lang::En) : text);
}

PreferenceStore &AppLang::store() const
{
    return m_store ? *m_store : preferences();
}

QCoro::Task<QString> AppLang::loadCode()
{
    try {
        co_return co_await loadCode(preferences());
    } catch (const std::exception &) {
        co_return QStringLiteral("en");
    }
}

QCoro::Task<QString> AppLang::loadCode(PreferenceStore &store)
{
    try {
        const std::optional<QString> saved = store.getString(QString::fromLatin1(kPrefKey));
        if (saved && isSupported(*saved))
            co_return *saved;
    } catch (const std::exception &e) {
        // An unreadable store reads as the default language.
        diag(QStringLiteral("[AppLang] Saved language unreadable, English used: ") + QString::fromUtf8(e.what()));
    }
    co_return QStringLiteral("en");
}

QCoro::Task<> AppLang::load()
{
    QString saved;
    try {
        saved = co_await loadCode(store());
    } catch (const std::exception &) {
        saved = QStringLiteral("en");
    }
    m_code = saved;
    notify();
}

QCoro::Task<> AppLang::setLang(QString code)
{
    if (!isSupported(code))
        co_return;
    m_code = code;
    try {
        store().setString(QString::fromLatin1(kPrefKey), code);
    } catch (const std::exception &e) {
        // The change still holds for this run.
        diag(QStringLiteral("[AppLang] Language not saved: ") + QString::fromUtf8(e.what()));
    }
    notify();
}

void AppLang::subscribe(QObject *view)
{
    if (!view || m_subscribers.contains(view))
        return;
    m_subscribers.insert(view);
    connect(view, &QObject::destroyed, this, [this](QObject *gone) { m_subscribers.remove(gone); });
}

void AppLang::notify()
{
    Q_EMIT changed();

    // A widget passes LanguageChange on to its children, and they to theirs while
    // they are widgets: send only to views that no subscribed widget reaches.
    QList<QPointer<QObject>> targets;
    for (QObject *view : std::as_const(m_subscribers)) {
        bool reached = false;
        for (const QObject *p = view->parent(); p && p->isWidgetType(); p = p->parent()) {
            if (m_subscribers.contains(const_cast<QObject *>(p))) {
                reached = true;
                break;
            }
        }
        if (!reached)
            targets.append(view);
    }
    for (const auto &target : std::as_const(targets)) {
        // A retranslation may delete other views; QPointer skips them.
        if (target) {
            QEvent event(QEvent::LanguageChange);
            QCoreApplication::sendEvent(target, &event);
        }
    }
}

} // namespace vk
