#pragma once

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace vk {

class AppTitleBar;

// The icon font with the brand marks of outside services (the chat service's is 0xf232).
QString brandFamily();

// Where the support screen gets its data; empty members take the process's services.
struct SupportSources {
    std::function<QCoro::Task<bool>()> isOnline;
    std::function<QCoro::Task<QMap<QString, QString>>()> loadContacts;
};

// The operator's support contacts (phone, chat, e-mail, social page, web site), each
// opened in the matching program. Works before sign-in and offline (saved contacts).
class SupportScreen : public QWidget {
    Q_OBJECT

public:
    explicit SupportScreen(SupportSources sources = {}, QWidget *parent = nullptr);

    struct Entry {
        const char *settingKey;
        const char *labelKey;
        char16_t icon;
        bool brand; // drawn with the brand icon font
    };
    static const QList<Entry> &entries();

    // The link a contact opens; none when the value gives none. Only the schemes a
    // contact needs come out: tel, mailto, and https or http for web pages. The chat
    // service's host comes from the deployment settings.
    static std::optional<QUrl> contactLink(const QString &settingKey, const QString &value, const QString &helloText,
                                           const QString &chatHost);
    // "3 channels available", "1 channel available".
    static QString channelsText(int count);

    bool isLoading() const { return m_isLoading; }
    bool isOffline() const { return m_isOffline; }

protected:
    void changeEvent(QEvent *event) override;

private:
    static QCoro::Task<void> _load(QPointer<SupportScreen> self);
    static QCoro::Task<void> _open(QPointer<SupportScreen> self, Entry entry, QString value);
    void rebuild();
    QWidget *_contactRow(const Entry &entry, const QString &value, bool divider, QWidget *parent);

    SupportSources m_sources;
    QMap<QString, QString> m_contacts;
    bool m_isLoading = true;
    bool m_isOffline = false;

    AppTitleBar *m_bar = nullptr;
    QStackedLayout *m_views = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentColumn = nullptr;
};

} // namespace vk
