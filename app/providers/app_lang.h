#pragma once

#include <QAnyStringView>
#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vk {

class PreferenceStore;

struct LanguageName {
    QString code;
    QString name;
};

// Q_OBJECT brings a static tr(const char *) that would win over the table lookup
// for every string literal and silently return the key; leave it out of this class.
#pragma push_macro("QT_TR_FUNCTIONS")
#undef QT_TR_FUNCTIONS
#define QT_TR_FUNCTIONS

// The current interface language. Views read texts through appTr/appTrStatic
// (app/utils/app_tr.h); the root listens to changed() for its locale and theme.
class AppLang : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code NOTIFY changed)

public:
    // store: the preference store to read and write "app_lang"; none means the
    // process-wide one (vk::preferences()), looked up when it is used.
    explicit AppLang(PreferenceStore *store = nullptr, QObject *parent = nullptr);
    ~AppLang() override;

    // The process-wide holder, created on first use with the process-wide store.
    static AppLang &instance();

    // The holder provided to context or one of its ancestors (provideTo), else instance().
    static AppLang &of(const QObject *context);
    // Makes this holder the one that views below root find.
    void provideTo(QObject *root);

    // "en", "bn", "ar", "hi", in this order.
    static const QStringList &supportedCodes();
    static bool isSupported(const QString &code);
    // Native names in the order of supportedCodes().
    static const QList<LanguageName> &languageNames();
    // Native name of a supported code, else the code itself.
    static QString languageName(const QString &code);

    // One of the supported codes; "en" until load() has read the saved choice.
    QString code() const { return m_code; }
    // The locale made of the code alone (no country).
    QLocale locale() const;
    bool isRightToLeft() const { return m_code == QLatin1String("ar"); }

    // Text of key in the current language, else the English text, else the key.
    // Allocates nothing: the texts are compiled-in data.
    QString tr(QAnyStringView key) const;
    // The same lookup in any language code (unknown codes read English).
    static QString textIn(const QString &code, QAnyStringView key);

    // Reads the saved language into code() and notifies; never fails.
    QCoro::Task<> load();
    // Saved "app_lang" of the store (the process-wide one without an argument);
    // "en" when absent, unsupported or unreadable.
    static QCoro::Task<QString> loadCode();
    static QCoro::Task<QString> loadCode(PreferenceStore &store);
    // Unsupported codes do nothing. Otherwise sets code() at once, saves it
    // (a store failure is ignored) and then notifies.
    QCoro::Task<> setLang(QString code);

    // Subscribes a view: after each change it receives a QEvent::LanguageChange
    // (handle it in changeEvent to retranslate). A view whose ancestor widgets
    // already get the event is not sent a second one. appTr() calls this.
    void subscribe(QObject *view);

Q_SIGNALS:
    // After every change of code(), before subscribed views are told.
    void changed();

private:
    PreferenceStore &store() const;
    void notify();

    PreferenceStore *m_store = nullptr;
    QString m_code = QStringLiteral("en");
    QSet<QObject *> m_subscribers;
    QList<QPointer<QObject>> m_providedTo;
};

#pragma pop_macro("QT_TR_FUNCTIONS")

} // namespace vk
