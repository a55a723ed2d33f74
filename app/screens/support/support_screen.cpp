/*
 * Shows the support contacts as a heading card above a card of tappable rows, and opens the
 * matching program when a row is tapped. The constructor builds a title bar over a two-page stack
 * and starts _load, which fills m_contacts, m_isOffline and m_isLoading and then calls rebuild.
 * Since rebuild makes the content anew from those fields, a language change can call it too. A tap
 * runs _open, which turns the stored value into a link through contactLink and hands it to the
 * platform's launcher. Both coroutines hold the screen by QPointer and test it after waiting,
 * because it may be gone by then.
 */
#include "app/screens/support/support_screen.h"

#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/shared_handlers.h"
#include "app/services/deployment_settings.h"
#include "app/services/support_service.h"
#include "app/services/sync_service.h"
#include "app/theme/app_colors.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/safe_link.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/icon_glyph.h"
#include "app/widgets/progress_ring.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initBrandFontResource()
{
    // Registers the compiled-in resource by name, which one linked from a static library needs
    // before its paths can be opened.
    Q_INIT_RESOURCE(vk_brand_font);
}

namespace vk {

// Loads the brand font on the first call and returns the remembered family name afterwards. The
// font database needs a running QGuiApplication.
QString brandFamily()
{
    static const QString family = [] {
        initBrandFontResource();
        // A font that fails to load gives id -1 and so no families. The empty result is remembered
        // too: the load is not tried again.
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/vk/brand/fontawesome-webfont.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

namespace {

// These must match the keys of the entries() table exactly. A key found in the table alone would
// show a row whose tap does nothing, as contactLink gives no link for it.
const QString kPhone = QStringLiteral("suport_phone");
const QString kChat = QStringLiteral("suport_whatsapp");
const QString kMail = QStringLiteral("suport_email");
const QString kSocial = QStringLiteral("suport_facebook");
const QString kWeb = QStringLiteral("suport_website");

// An icon on a tinted rounded square (a circle when radius is half the box).
QFrame *iconBadge(char16_t icon, int glyphSize, int box, int radius, const QString &family, QWidget *parent)
{
    auto *badge = new QFrame(parent);
    badge->setObjectName(QStringLiteral("vkIconBadge"));
    badge->setFixedSize(box, box);
    badge->setStyleSheet(QStringLiteral("QFrame#vkIconBadge { background: #EEF2FF; border-radius: %1px; }").arg(radius));
    auto *centre = new QHBoxLayout(badge);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *glyph = new IconGlyph(icon, glyphSize, AppColors::color(AppColors::accent), badge);
    glyph->setGlyphFamily(family);
    centre->addWidget(glyph, 0, Qt::AlignCenter);
    return badge;
}

// Keeps the decimal digits, and the plus signs if plus is set, in their order. With plus false,
// "+12 (34) 56" becomes "123456".
QString keepOnly(const QString &text, bool plus)
{
    QString out;
    for (QChar c : text) {
        if (c.isDigit() || (plus && c == u'+'))
            out.append(c);
    }
    return out;
}

} // namespace

// The rows on the screen follow the order of this table. Entries can be copied freely, as their
// string pointers refer to literals.
const QList<SupportScreen::Entry> &SupportScreen::entries()
{
    static const QList<Entry> table{
        {"suport_phone", "support_call", 0xe0b0, false},   // call
        {"suport_whatsapp", "support_chat", 0xf232, true}, // chat service's mark
        {"suport_email", "support_mail", 0xe0be, false},   // mail
        {"suport_facebook", "support_fb", 0xf09a, true},   // social network's mark
        {"suport_website", "support_web", 0xe894, false},  // globe
    };
    return table;
}

// Chooses the form of the link by the setting key; a key outside the five gives nullopt. helloText
// and chatHost matter for the chat key alone.
std::optional<QUrl> SupportScreen::contactLink(const QString &settingKey, const QString &value, const QString &helloText,
                                               const QString &chatHost)
{
    if (settingKey == kPhone)
        return phoneLink(value);
    if (settingKey == kChat) {
        // The greeting is percent-encoded, since a space, & or # in it would break or cut the
        // query: "Hi there" becomes "Hi%20there". Strict mode gives an invalid URL for malformed
        // text instead of mending it.
        return QUrl(QStringLiteral("https://") + chatHost + u'/' + keepOnly(value, false) + QStringLiteral("?text=")
                        + QString::fromLatin1(QUrl::toPercentEncoding(helloText)),
                    QUrl::StrictMode);
    }
    if (settingKey == kMail)
        return mailLink(value);
    if (settingKey == kSocial || settingKey == kWeb) {
        QString text = value.trimmed();
        if (!text.contains(QStringLiteral("://")))
            text.prepend(QStringLiteral("https://"));
        // A server-supplied page opens only as a web page.
        return webLink(text);
    }
    return std::nullopt;
}

QString SupportScreen::channelsText(int count)
{
    return QString::number(count) + QStringLiteral(" channel") + (count == 1 ? QString() : QStringLiteral("s"))
           + QStringLiteral(" available");
}

// Builds the parts that last as long as the screen and draws the loading state. _load comes last:
// if it finishes without suspending it calls rebuild at once, which needs m_bar, m_views and
// m_contentColumn in place.
SupportScreen::SupportScreen(SupportSources sources, QWidget *parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
{
    if (!m_sources.isOnline)
        m_sources.isOnline = [] { return SyncService::instance().isOnline(); };
    if (!m_sources.loadContacts)
        m_sources.loadContacts = [] { return SupportService::loadContacts(); };

    setObjectName(QStringLiteral("supportScreen"));
    setProperty("vkRole", QStringLiteral("screen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new AppTitleBar({}, this);
    m_bar->setObjectName(QStringLiteral("supportTitleBar"));
    outer->addWidget(m_bar);

    auto *stackHost = new QWidget(this);
    // The order of the pages matters: rebuild picks index 0 for the ring and 1 for the contacts.
    m_views = new QStackedLayout(stackHost);
    auto *loading = new QWidget(stackHost);
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *ring = new ProgressRing(AppColors::color(AppColors::accent), 36, loading);
    ring->setObjectName(QStringLiteral("supportLoading"));
    loadingColumn->addWidget(ring, 0, Qt::AlignCenter);
    m_views->addWidget(loading);

    auto *scroll = new QScrollArea(stackHost);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(scroll);
    m_contentColumn = new QVBoxLayout(m_content);
    m_contentColumn->setContentsMargins(16, 16, 16, 16);
    m_contentColumn->setSpacing(16);
    scroll->setWidget(m_content);
    m_views->addWidget(scroll);
    outer->addWidget(stackHost, 1);

    rebuild();
    detach(_load(this), QStringLiteral("Support"));
}

// The network answer waits in a local and is written together with the contacts, so the screen
// goes from loading to finished in one step.
QCoro::Task<void> SupportScreen::_load(QPointer<SupportScreen> self)
{
    bool online = true;
    try {
        online = co_await self->m_sources.isOnline();
    } catch (const std::exception &e) {
        // Taken as online: the contacts' own read tells.
        diag(QStringLiteral("[Support] Network check failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    QMap<QString, QString> contacts = co_await self->m_sources.loadContacts();
    if (!self)
        co_return;
    self->m_contacts = std::move(contacts);
    self->m_isOffline = !online;
    self->m_isLoading = false;
    self->rebuild();
}

// Clears the content column and, once loading is over, fills it again. While loading it stops
// after the title, the page choice and the clearing.
void SupportScreen::rebuild()
{
    m_bar->setTitle(appTr(this, "support"));
    m_views->setCurrentIndex(m_isLoading ? 0 : 1);
    // Deleted later: a language change may be on its way to these widgets.
    while (QLayoutItem *item = m_contentColumn->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so the two are dealt with apart.
        // The old widget stays a child of m_content until the event loop deletes it, and is hidden
        // so that it does not show beside the new ones.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (m_isLoading)
        return;

    QList<std::pair<Entry, QString>> shown;
    // Contacts with an absent or empty value get no row. The status count, the empty text and the
    // dividers all go by this filtered list.
    for (const Entry &e : entries()) {
        const QString value = m_contacts.value(QString::fromLatin1(e.settingKey));
        if (!value.isEmpty())
            shown.append({e, value});
    }

    auto *heading = new QFrame(m_content);
    heading->setObjectName(QStringLiteral("supportHeading"));
    heading->setProperty("vkRole", QStringLiteral("card"));
    auto *headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(20, 20, 20, 20);
    headingColumn->addWidget(iconBadge(0xe311, 36, 72, 36, {}, heading), 0, Qt::AlignHCenter); // headset
    QLabel *title = plainLabel(QStringLiteral("techSupportTitle"), heading, 18, true);
    title->setText(appTr(this, "tech_support"));
    title->setAlignment(Qt::AlignCenter);
    headingColumn->addWidget(title);
    QLabel *sub = plainLabel(QStringLiteral("techSupportSub"), heading, 13);
    sub->setText(appTr(this, "support_sub"));
    sub->setAlignment(Qt::AlignCenter);
    sub->setProperty("vkRole", QStringLiteral("muted"));
    headingColumn->addWidget(sub);
    QLabel *status = plainLabel(QStringLiteral("supportStatus"), heading, 12, true);
    const bool amber = m_isOffline;
    // Being offline outranks the count, even when saved contacts are listed below.
    status->setText(m_isOffline ? appTr(this, "support_offline")
                                : (shown.isEmpty() ? appTr(this, "support_empty") : channelsText(int(shown.size()))));
    status->setStyleSheet(amber ? QStringLiteral("color: #F59E0B; background: #FEF3C7; border-radius: 10px; padding: 4px 12px;")
                                : QStringLiteral("color: #10B981; background: #ECFDF5; border-radius: 10px; padding: 4px 12px;"));
    headingColumn->addWidget(status, 0, Qt::AlignHCenter);
    m_contentColumn->addWidget(heading);

    auto *contacts = new QFrame(m_content);
    contacts->setObjectName(QStringLiteral("supportContacts"));
    contacts->setProperty("vkRole", QStringLiteral("card"));
    auto *contactColumn = new QVBoxLayout(contacts);
    contactColumn->setContentsMargins(8, 8, 8, 8);
    contactColumn->setSpacing(0);
    if (shown.isEmpty()) {
        QLabel *empty = plainLabel(QStringLiteral("supportEmpty"), contacts, 14);
        empty->setText(appTr(this, "support_empty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(64);
        contactColumn->addWidget(empty);
    }
    // A row gets a divider if another follows: of 3 rows, i = 0 and i = 1 get one, and i = 2 does
    // not, as 3 < 3 is false.
    for (qsizetype i = 0; i < shown.size(); ++i)
        contactColumn->addWidget(_contactRow(shown[i].first, shown[i].second, i + 1 < shown.size(), contacts));
    m_contentColumn->addWidget(contacts);
    m_contentColumn->addStretch();
}

// Returns a holder owned by parent, with the row and its optional divider. The accessible name
// carries the whole value, though the label on screen may cut it.
QWidget *SupportScreen::_contactRow(const Entry &entry, const QString &value, bool divider, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPushButton *row = tappableRow(QStringLiteral("contact_") + QString::fromLatin1(entry.settingKey), holder, false);
    row->setMinimumHeight(64);
    const QString label = appTr(this, entry.labelKey);
    row->setAccessibleName(label + QStringLiteral(": ") + value);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    QFrame *icon = iconBadge(entry.icon, 22, 40, 10, entry.brand ? brandFamily() : QString(), row);
    line->addWidget(icon);
    auto *texts = new QVBoxLayout;
    QLabel *caption = plainLabel(QStringLiteral("contactLabel"), row, 12);
    caption->setText(label);
    caption->setProperty("vkRole", QStringLiteral("muted"));
    texts->addWidget(caption);
    auto *shownValue = new ElidedLabel(isolated(value), row);
    shownValue->setObjectName(QStringLiteral("contactValue"));
    shownValue->setMaxLines(1);
    QFont bold = shownValue->font();
    bold.setBold(true);
    shownValue->setFont(bold);
    texts->addWidget(shownValue);
    line->addLayout(texts, 1);
    auto *arrow = new IconGlyph(layoutDirection() == Qt::RightToLeft ? 0xe5c4 : 0xe5c8, 20,
                                AppColors::color(AppColors::onSurface), row);
    line->addWidget(arrow);
    // These lie on top of the button. Transparent to the mouse, they let a press through to the
    // row.
    for (QWidget *w : std::initializer_list<QWidget *>{icon, caption, shownValue, arrow})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Captured by copy, as the references passed in point into a local list of rebuild.
    connect(row, &QPushButton::clicked, this, [this, entry, value] { detach(_open(this, entry, value), QStringLiteral("Support")); });
    column->addWidget(row);
    if (divider)
        column->addWidget(pickerDivider(holder));
    return holder;
}

// Takes its arguments by value, so they live in the coroutine frame even if the row is deleted
// during the wait.
QCoro::Task<void> SupportScreen::_open(QPointer<SupportScreen> self, Entry entry, QString value)
{
    if (!self)
        co_return;
    const QString key = QString::fromLatin1(entry.settingKey);
    // Phone and mail go through offline; the chat and web contacts get a warning instead.
    if (self->m_isOffline && key != kPhone && key != kMail) {
        AppToast::warning(appTrStatic(self, "support_no_net"), self);
        co_return;
    }
    const std::optional<QUrl> link =
        contactLink(key, value, appTrStatic(self, "support_hello"), DeploymentSettings::current().chatHost);
    if (!link)
        co_return;
    // Stays false without a launcher, after a failed launch and after an exception, so the three
    // share one error message.
    bool opened = false;
    if (auto launcher = Platform::get<UrlLauncher>()) {
        try {
            opened = co_await launcher->launch(*link, LaunchMode::ExternalApplication);
        } catch (const std::exception &e) {
            diag(QStringLiteral("[Support] Opening the link failed: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!opened && self)
        AppToast::error(fillPlaceholder(appTrStatic(self, "support_open_fail"), u"{label}", appTrStatic(self, entry.labelKey)), self);
}

// The texts are set when the widgets are made, so a new language needs a rebuild. The loaded
// contacts are reused without a new read.
void SupportScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

} // namespace vk
