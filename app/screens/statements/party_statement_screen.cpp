/*
 * Shows one party's statement and hands it out as a PDF to print, save, share or send to a chat.
 * rebuild gathers user, currency, categories and entries into m_values, which feeds the report
 * view, the filter dialog and the share actions. Provider signals, language changes and new
 * filters lead back to rebuild, while branding that loads later refreshes just the report. A share
 * menu choice passes through the rewarded-ad step to runAction, which has makePdf produce the
 * bytes and deliver hand them over. These coroutines can still be waiting when the screen is
 * deleted, hence the QPointer copies.
 */
#include "app/screens/statements/party_statement_screen.h"

#include "app/models/placeholder_currency.h"
#include "app/providers/app_lang.h"
#include "app/providers/app_scope.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/shared/screen_kit.h"
#include "app/screens/shared/share_handover.h"
#include "app/screens/statements/document/statement_raster.h"
#include "app/screens/statements/statement_filter_dialog.h"
#include "app/screens/statements/statement_report_view.h"
#include "app/services/ads_service.h"
#include "app/theme/app_fonts.h"
#include "app/utils/app_tr.h"
#include "app/utils/async.h"
#include "app/utils/diagnostics.h"
#include "app/utils/message_lang.h"
#include "app/utils/number_format.h"
#include "app/utils/share_file_name.h"
#include "app/widgets/app_name_store.h"
#include "app/widgets/app_title_bar.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/banner_ad_widget.h"
#include "app/widgets/custom_logo_store.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "platform/printer.h"

#include <QCoroSignal>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace vk {

namespace {

inline constexpr char16_t kFilterIcon = 0xe152; // filter_list
inline constexpr char16_t kShareIcon = 0xe80d;
// The name the choice is stored under; renaming it would lose the stored order.
const QString kSortOrderKey = QStringLiteral("statement_sort_order");
const QString kPdfType = QStringLiteral("application/pdf");


// The clock's local time.
QDateTime localNow(const Clock &clock)
{
    // The clock counts microseconds and QDateTime takes milliseconds. The offset is asked for this
    // very instant, so it fits the moment even where the offset changes during the year.
    const qint64 micros = clock.nowMicros();
    return QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::OffsetFromUTC, clock.utcOffsetSeconds(micros));
}

// Looks for the party's own currency, then the primary one, then falls back to a taka placeholder,
// so callers get a currency even without a provider.
CurrencyModel statementCurrency(const CurrencyProvider *currencies, qint64 currencyId)
{
    if (currencies) {
        for (const CurrencyModel &c : currencies->currencies())
            if (c.id == currencyId)
                return c;
        if (const auto &primary = currencies->primaryCurrency())
            return *primary;
    }
    return placeholderCurrency(1, QStringLiteral("BDT"), QStringLiteral("Taka"), QStringLiteral("৳"));
}

// Text-table keys, not enumerator names: given maps to "give".
const char *typeKey(StatementTypeFilter type)
{
    switch (type) {
    case StatementTypeFilter::received:
        return "received";
    case StatementTypeFilter::given:
        return "give";
    default:
        return "all";
    }
}

QString periodText(const QObject *context, const StatementFilters &f)
{
    switch (f.date) {
    case StatementDateFilter::today:
        return appTrStatic(context, "today");
    case StatementDateFilter::thisMonth:
        return appTrStatic(context, "this_month");
    case StatementDateFilter::custom:
        if (f.customFrom && f.customTo)
            return f.customFrom->toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(" - ")
                   + f.customTo->toString(QStringLiteral("dd/MM/yy"));
        break;
    default:
        break;
    }
    return appTrStatic(context, "all_time");
}

QString failureText(const QString &message, const QString &fallback)
{
    return message.isEmpty() ? fallback : message;
}

} // namespace

// The amount is written without its sign, and the signed balance is passed to paymentMessage
// beside it. Labels come from MessageLang, while typeText and periodText arrive already translated
// by the caller, so the two may be in different languages.
QString statementSummaryText(const StatementCaptionInput &in)
{
    const QString symbol = in.currencySymbol;
    const QString amount = symbol + u' ' + formatFixed2(std::abs(in.balance));
    return MessageLang::paymentMessage(amount, in.partyName, in.balance) + QStringLiteral("\n\n")
           + MessageLang::label(QStringLiteral("date")) + QStringLiteral(": ") + in.reportTime + u'\n'
           + MessageLang::label(QStringLiteral("type")) + QStringLiteral(": ") + in.typeText + QStringLiteral(" | ")
           + MessageLang::label(QStringLiteral("category")) + QStringLiteral(": ") + in.selectedCategory
           + QStringLiteral(" | ") + MessageLang::label(QStringLiteral("period")) + QStringLiteral(": ")
           + in.periodText + QStringLiteral("\n\n") + MessageLang::label(QStringLiteral("total_received"))
           + QStringLiteral(": ") + symbol + u' ' + formatFixed2(in.received) + u'\n'
           + MessageLang::label(QStringLiteral("total_given")) + QStringLiteral(": ") + symbol + u' '
           + formatFixed2(in.given) + QStringLiteral("\n\n");
}

// The bundled logo and default name stand in until loadBranding finishes, so the first report need
// not wait for storage.
PartyStatementScreen::PartyStatementScreen(LedgerScreenDeps deps, PartyModel party, QWidget *parent)
    : QWidget(parent)
    , m_deps(deps)
    , m_party(std::move(party))
    , m_businessName(QString::fromLatin1(AppNameStore::kDefaultName))
    , m_headerLogo(bundledAppLogoBytes())
{
    setObjectName(QStringLiteral("partyStatementScreen"));
    // Only "oldest" reads as oldest; a store that cannot answer leaves newest.
    if (const auto stored = preferences().value(kSortOrderKey))
        m_filters.sortOrder = sortOrderFromName(stored->toString());
    // The order matters: retranslate writes to the widgets that build creates and ends in rebuild,
    // which already uses the sort order read above.
    build();
    retranslate();
    // Each provider may be absent; rebuild then works with defaults or an empty list.
    if (m_deps.ledger)
        connect(m_deps.ledger, &LedgerProvider::changed, this, &PartyStatementScreen::rebuild);
    if (m_deps.currencies)
        connect(m_deps.currencies, &CurrencyProvider::changed, this, &PartyStatementScreen::rebuild);
    if (m_deps.auth)
        connect(m_deps.auth, &AuthProvider::changed, this, &PartyStatementScreen::rebuild);
    // Started last, because it compares against the name and logo set above and updates the
    // report.
    detach(loadBranding(), QStringLiteral("Statement"));
}

PartyStatementScreen::~PartyStatementScreen()
{
    // An open filter dialog goes with the screen whose filters it edits.
    if (m_filterDialog)
        m_filterDialog->dismiss();
}

// Creates the widgets without texts; retranslate fills them in, so a language change need not
// build them again.
void PartyStatementScreen::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new AppTitleBar({}, this);
    m_bar->setObjectName(QStringLiteral("statementTitleBar"));
    m_filterButton = m_bar->addAction(kFilterIcon, {}, [this] { showFilterDialog(); });
    m_filterButton->setObjectName(QStringLiteral("statementFilterButton"));
    m_shareButton = m_bar->addAction(kShareIcon, {}, [this] { showShareMenu(); });
    m_shareButton->setObjectName(QStringLiteral("statementShareButton"));
    column->addWidget(m_bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("statementScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(m_scroll);
    page->setObjectName(QStringLiteral("statementPage"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(8, 8, 8, 8);
    // Shown while a long statement is laid out, so the page answers at once.
    m_progress = new QProgressBar(page);
    m_progress->setObjectName(QStringLiteral("statementProgress"));
    // An empty range makes the bar a busy indicator, as the layout reports no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(240);
    pageLayout->addWidget(m_progress, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_report = new StatementReportView(page);
    pageLayout->addWidget(m_report, 0, Qt::AlignHCenter | Qt::AlignTop);
    // The counterpart of the show at the end of rebuild.
    connect(m_report, &StatementReportView::laidOut, m_progress, &QWidget::hide);
    pageLayout->addWidget(new BannerAdWidget(BannerAdWidget::kStandardBanner, page));
    // Takes up the spare height, so a short report stays at the top.
    pageLayout->addStretch(1);
    m_scroll->setWidget(page);
    column->addWidget(m_scroll, 1);

    setTabOrder(m_filterButton, m_shareButton);
    setTabOrder(m_shareButton, m_scroll);
}

void PartyStatementScreen::retranslate()
{
    m_bar->setTitle(appTrStatic(this, "statement_title"));
    m_filterButton->setToolTip(appTrStatic(this, "filter_statement"));
    // The buttons show only an icon, so screen readers need the tooltip's text as a name.
    m_filterButton->setAccessibleName(m_filterButton->toolTip());
    m_shareButton->setToolTip(appTrStatic(this, "share"));
    m_shareButton->setAccessibleName(m_shareButton->toolTip());
    m_scroll->setAccessibleName(appTrStatic(this, "statement_report"));
    m_report->setAccessibleName(appTrStatic(this, "statement_report"));
    m_progress->setAccessibleName(appTrStatic(this, "statement_report"));
    // Subscribes the screen to language changes.
    appTr(this, "statement_title");
    // The type, period, caption and report labels are translated while the values are gathered, so
    // a new language needs them all again.
    rebuild();
}

// Applies the filters to this screen only; the dialog reports a sort order to be stored
// separately, through storeSortOrder.
void PartyStatementScreen::setFilters(const StatementFilters &filters)
{
    m_filters = filters;
    rebuild();
}

// Fills a fresh set of values and moves it into m_values in one go, so nothing from an earlier
// state is left behind.
void PartyStatementScreen::rebuild()
{
    StatementValues v;
    const std::optional<UserModel> user = m_deps.auth ? m_deps.auth->currentUser() : std::nullopt;
    // Also used when nobody is signed in, not just for a user without a name.
    v.userName = user && user->name ? *user->name : QStringLiteral("User");
    v.userMobile = user ? user->mobile.value_or(QString()) : QString();
    v.userEmail = user ? user->email : QString();
    v.currency = statementCurrency(m_deps.currencies, m_party.currencyId);
    if (m_deps.ledger)
        for (const CategoryModel &c : m_deps.ledger->categories())
            if (!v.categoryNames.contains(c.name))
                v.categoryNames.append(c.name);

    // Taken once, so the date filters, entries with unreadable dates and the printed report time
    // all agree on the same moment.
    const QDateTime now = localNow(m_deps.clockRef());
    const QList<TransactionModel> entries =
        m_deps.ledger ? m_deps.ledger->getTransactionsForParty(m_party.id.value_or(0)) : QList<TransactionModel>();
    v.rows = statementRows(entries, m_filters, now);
    v.totals = statementTotals(v.rows);
    // Runs over every entry, unlike the totals, which cover the kept rows. With debit 100 and
    // credit 30 under the "received" filter, the totals show a balance of -30 while the closing
    // balance is 70.
    for (const TransactionModel &t : entries)
        v.closingBalanceCents += toCents(t.debit) - toCents(t.credit);

    v.selectedCategory = m_filters.category;
    // The C locale keeps Western digits and AM/PM in every interface language; 15:04:05 is written
    // 03:04:05 PM.
    v.reportTime = QLocale::c().toString(now, QStringLiteral("dd/MM/yyyy hh:mm:ss AP"));
    v.typeText = appTrStatic(this, typeKey(m_filters.type));
    v.periodText = periodText(this, m_filters);
    v.caption = statementSummaryText({.periodText = v.periodText,
                                      .reportTime = v.reportTime,
                                      .currencySymbol = v.currency.currencySymbol,
                                      .typeText = v.typeText,
                                      .selectedCategory = m_filters.category,
                                      .partyName = m_party.name,
                                      .balance = double(v.closingBalanceCents) / 100,
                                      .received = v.totals.received(),
                                      .given = v.totals.given()});
    v.chatNumber = chatNumber(m_party.phone, v.currency.phoneCode);
    v.fileName = statementFileName(m_party.name);
    m_values = std::move(v);
    m_report->setInput(documentInput(m_values, AppLang::of(this).code()));
    // Only the first layout shows it: later ones keep the last report until theirs is in.
    if (m_report->document().pages.isEmpty())
        m_progress->show();
}

// lang sets the base fonts and page direction: the on-screen report passes the interface language,
// the text PDF the message language. The labels are in the interface language in both cases.
StatementDocumentInput PartyStatementScreen::documentInput(const StatementValues &v, const QString &lang) const
{
    StatementDocumentInput in;
    in.messageLang = lang;
    in.labels = StatementLabels::lookUp([this](const char *key) { return appTrStatic(this, key); });
    in.businessName = m_businessName;
    in.headerLogo = m_headerLogo;
    in.footerLogo = bundledAppLogoBytes();
    in.userName = v.userName;
    in.userMobile = v.userMobile;
    in.userEmail = v.userEmail;
    in.partyName = m_party.name;
    // An empty phone or address is left unset, so the document sees one form of "none".
    if (m_party.phone && !m_party.phone->isEmpty())
        in.partyPhone = m_party.phone;
    if (m_party.address && !m_party.address->isEmpty())
        in.partyAddress = m_party.address;
    in.reportTime = v.reportTime;
    in.typeText = v.typeText;
    in.selectedCategory = v.selectedCategory;
    in.periodText = v.periodText;
    in.currencySymbol = v.currency.currencySymbol;
    in.rows = v.rows;
    in.totals = v.totals;
    in.partyBalance = double(v.closingBalanceCents) / 100;
    return in;
}

QCoro::Task<void> PartyStatementScreen::loadBranding()
{
    QPointer<PartyStatementScreen> self = this;
    const QString name = co_await AppNameStore::loadName();
    // The screen may have been closed during the wait; its members must not be touched before this
    // check.
    if (!self)
        co_return;
    const std::optional<QByteArray> logo = co_await CustomLogoStore::loadBytes();
    if (!self)
        co_return;
    // Without a custom logo the present one stays.
    const QByteArray headerLogo = logo && !logo->isEmpty() ? *logo : m_headerLogo;
    // Nothing differs from what is shown, so a second layout is spared.
    if (name == m_businessName && headerLogo == m_headerLogo)
        co_return;
    m_businessName = name;
    m_headerLogo = headerLogo;
    // The rows are as they were: only the report takes the new branding.
    m_report->setInput(documentInput(m_values, AppLang::of(this).code()));
}

void PartyStatementScreen::storeSortOrder(StatementSortOrder order)
{
    preferences().setValue(kSortOrderKey, sortOrderName(order));
}

void PartyStatementScreen::showFilterDialog()
{
    // One dialog at a time: pressing the button again while it is open does nothing.
    if (m_filterDialog)
        return;
    QPointer<PartyStatementScreen> self = this;
    const QDateTime now = localNow(m_deps.clockRef());
    m_filterDialog = new StatementFilterDialog(
        this, m_values.categoryNames, m_filters, now,
        [self](const StatementFilters &f) {
            if (self)
                self->setFilters(f);
        },
        [self](StatementSortOrder order) {
            if (self)
                self->storeSortOrder(order);
        });
    m_filterDialog->open();
}

void PartyStatementScreen::showShareMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("statementShareMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Pairs of text key and action name. The action name travels in the menu entry's data and must
    // match the strings that deliver compares; the visible text may change freely.
    const std::pair<const char *, const char *> entries[] = {
        {"print_pdf", "print"}, {"whatsapp", "whatsapp"}, {"share", "share"}, {"download_pdf", "download"}};
    for (const auto &[key, value] : entries) {
        QAction *a = menu->addAction(appTrStatic(this, key));
        a->setData(QString::fromLatin1(value));
        a->setObjectName(QStringLiteral("statementShare_") + QString::fromLatin1(value));
    }
    QPointer<PartyStatementScreen> self = this;
    connect(menu, &QMenu::triggered, this, [self](QAction *action) {
        if (!self)
            return;
        const QString value = action->data().toString();
        // The action name is copied out first, because the menu and its entries are deleted on
        // closing. The screen is checked again inside, as it may have gone while the ad step ran.
        detach(AdsService::instance().showRewardedThen([self, value]() -> QCoro::Task<void> {
                   if (self)
                       co_await self->runAction(value);
               }),
               QStringLiteral("Statement"));
    });
    const QPoint at = m_shareButton->mapToGlobal(QPoint(isRightToLeft() ? 0 : m_shareButton->width(),
                                                        m_shareButton->height()));
    // Opens below the button with the right edges in line, or the left edges in a right-to-left
    // layout. For a button ending at x 400 and a menu 150 wide, the menu starts at 250.
    menu->popup(isRightToLeft() ? at : at - QPoint(menu->sizeHint().width(), 0));
}

// Makes the PDF in one of two ways, chosen by the interface language. Bengali and Arabic get a
// picture of the report as it stands at that time; other languages get a text document laid out
// from the given values. Failures are thrown with the message to show, and empty bytes come back
// when the screen was closed during a wait.
QCoro::Task<QByteArray> PartyStatementScreen::makePdf(const StatementValues &values)
{
    QPointer<PartyStatementScreen> self = this;
    QString ui = AppLang::of(this).code();
    if (ui.isEmpty())
        ui = QStringLiteral("en");
    const bool raster = ui == QLatin1String("bn") || ui == QLatin1String("ar");
    diag(QStringLiteral("[Statement] PDF path: ") + (raster ? QStringLiteral("raster") : QStringLiteral("text"))
         + QStringLiteral(" (ui=") + ui + QStringLiteral(")."));
    if (raster) {
        // A picture of the report as the screen shows it, once its layout is in.
        if (!m_report->isLaidOut()) {
            co_await qCoro(m_report, &StatementReportView::laidOut);
            if (!self)
                co_return QByteArray();
        }
        // A hidden report is passed as null, which gives no size and so ends in the "not ready"
        // message instead of a picture.
        const WidgetRasterSource source(m_report->isVisible() ? m_report : nullptr, m_report->rowBottoms());
        const RasterResult picture = buildRasterDocument(source);
        if (!picture.error.isEmpty())
            throw std::runtime_error(picture.error.toStdString());
        co_return rasterPdfBytes(picture.document);
    }
    // The header logo is read again for every document.
    const std::optional<QByteArray> logo = co_await CustomLogoStore::loadBytes();
    if (!self)
        co_return QByteArray();
    // The header logo set by documentInput is replaced just below with the one read here, or with
    // the bundled logo when there is none.
    StatementDocumentInput in = documentInput(values, MessageLang::_cached);
    in.headerLogo = logo && !logo->isEmpty() ? *logo : bundledAppLogoBytes();
    const QByteArray bytes = statementPdfBytes(buildStatementDocument(in), values.fileName);
    if (bytes.isEmpty())
        throw std::runtime_error(appTrStatic(this, "pdf_not_written").toStdString());
    co_return bytes;
}

QCoro::Task<void> PartyStatementScreen::runAction(QString action)
{
    QPointer<PartyStatementScreen> self = this;
    // A copy taken before the first wait: a rebuild in the meantime replaces m_values, but the
    // caption, file name and chat number of this action stay together.
    const StatementValues values = m_values;
    QPointer<ProgressOverlay> progress;
    // The overlay is kept by its own guarded pointer, as it may be gone before the work ends.
    if (isVisible())
        progress = ProgressOverlay::showOver(this);
    QString failure;
    try {
        const QByteArray pdf = co_await makePdf(values);
        // Empty bytes without an exception leave failure empty, so nothing is delivered and no
        // message appears.
        if (self && !pdf.isEmpty())
            failure = co_await deliver(action, pdf, values);
    } catch (const std::exception &e) {
        // makePdf puts its messages into the exception as UTF-8, so they are read back the same
        // way.
        failure = QString::fromUtf8(e.what());
    }
    // Through its own pointer: whatever else is on top stays.
    if (progress)
        progress->dismiss();
    // A save or print window of its own took the keyboard: it comes back to this window,
    // on Share, which opened it (no window manager hands it back on every desktop).
    if (self && self->isVisible() && m_shareButton && !window()->isActiveWindow()) {
        window()->activateWindow();
        m_shareButton->setFocus(Qt::OtherFocusReason);
    }
    // Errors are shown only while the screen is in view; an action that ends without failure text
    // stays silent.
    if (self && self->isVisible() && !failure.isEmpty())
        AppToast::error(QStringLiteral("Action Failed: ") + failure, self);
}

// Returns the failure text to show, or an empty string when there is nothing to report. The PDF
// and values are taken by value because the caller's copies must not matter across the waits.
QCoro::Task<QString> PartyStatementScreen::deliver(QString action, QByteArray pdf, StatementValues values)
{
    QPointer<PartyStatementScreen> self = this;
    const SharedDocument document{.bytes = pdf, .fileName = values.fileName, .mimeType = kPdfType};
    if (action == u"print" || action == u"download") {
        auto printer = Platform::get<Printer>();
        // Without a printer service neither printing nor saving is possible, since both go through
        // it.
        if (!printer)
            co_return appTrStatic(this, "print_unavailable");
        PrintOutcome outcome;
        if (action == u"print")
            outcome = co_await printer->printPdf(pdf, values.fileName);
        else
            outcome = co_await printer->savePdf(pdf, values.fileName);
        // Only Failed produces a message; every other status ends quietly.
        co_return outcome.status == PrintStatus::Failed ? failureText(outcome.message, appTrStatic(this, "document_not_printed"))
                                                        : QString();
    }
    if (action == u"share") {
        const ShareOutcome outcome =
            co_await shareDocument(document, values.caption, QStringLiteral("Party Statement - ") + m_party.name);
        // Unavailable counts as a failure here, so the user learns why nothing happened.
        if (outcome.status == ShareStatus::Failed || outcome.status == ShareStatus::Unavailable)
            co_return failureText(outcome.message, appTrStatic(this, "document_not_shared"));
        co_return QString();
    }
    if (action == u"whatsapp") {
        auto clipboard = Platform::get<Clipboard>();
        // Copied before the chat opens, so the caption can be pasted there. The toast appears only
        // if copying worked and the screen is in view.
        if (clipboard && clipboard->setText(values.caption) && isVisible())
            AppToast::info(appTrStatic(this, "caption_copied"), this);
        const ChatHandover handover = co_await handOverToChat(document, values.caption, values.chatNumber, this);
        // Stops when a chat was opened or the screen is gone or hidden. Otherwise no chat took the
        // document, and the general share route below is tried instead.
        if (handover.chatOpened || !self || !self->isVisible())
            co_return QString();
        const ShareOutcome outcome = co_await shareDocument(document, values.caption);
        if (outcome.status == ShareStatus::Failed || outcome.status == ShareStatus::Unavailable)
            co_return failureText(outcome.message, appTrStatic(this, "document_not_shared"));
    }
    // Reached after a successful fallback share, and also for an unknown action name, which does
    // nothing.
    co_return QString();
}

void PartyStatementScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void PartyStatementScreen::keyPressEvent(QKeyEvent *event)
{
    // Once handleEnter has dealt with the key, the event is not passed on to the base class.
    if (handleEnter(this, event, [this] { showShareMenu(); }))
        return;
    QWidget::keyPressEvent(event);
}

// The screen is created without a parent, so the caller has to place it somewhere that takes it
// over.
QWidget *makePartyStatementScreen(AppScope &scope, const PartyModel &party)
{
    return new PartyStatementScreen(LedgerScreenDeps::fromScope(scope), party);
}

QWidget *pushPartyStatement(AppScope &scope, QWidget *from, const PartyModel &party)
{
    Navigator *nav = Navigator::of(from);
    // Checked before the screen is made, so that no page is created without a navigator to hold
    // it.
    if (!nav)
        return nullptr;
    QWidget *page = makePartyStatementScreen(scope, party);
    nav->push(page);
    return page;
}

} // namespace vk
