/*
 * Exercises the party statement screen from ledger entries to its outputs: computed values, the
 * laid-out report, and the PDF or caption passed to printer, share sheet or chat. The fixture
 * signs in a user, fills a real ledger through its helpers and fixes the time, while platform
 * fakes record what is handed over. A typical test adds a party with entries, opens the screen,
 * then changes filters or runs an action by name and compares the recorded jobs, requests,
 * launches and toasts. The report is laid out asynchronously, so its texts are read through a
 * helper that waits, whereas the values can be read right after opening or filtering.
 */
#include "app/models/user_model.h"
#include "app/providers/app_lang.h"
#include "app/providers/auth_provider.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/dashboard/dashboard_screen.h"
#include "app/screens/parties/party_detail_screen.h"
#include "app/screens/shared/share_handover.h"
#include "app/screens/statements/party_statement_screen.h"
#include "app/screens/statements/statement_filter_dialog.h"
#include "app/screens/statements/statement_report_view.h"
#include "app/utils/app_tr.h"
#include "app/utils/message_lang.h"
#include "app/widgets/app_title_bar.h"
#include "platform/fakes/fake_platform.h"
#include "tests/shell/screen_fixture.h"
#include "tests/statements/share_test_folders.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QComboBox>
#include <QProgressBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

// 16 December 2026, 10:00 UTC.
constexpr qint64 kNow = 1'797'415'200'000'000;

// Counts page objects by searching the raw bytes for their type entry. The lookahead rejects a
// following letter, so "/Type /Page" counts and the page tree's "/Type /Pages" does not. Latin-1
// maps each byte to one character, so binary streams pass through without decoding errors.
int pdfPageCount(const QByteArray &pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    int pages = 0;
    // hasNext() does not move the iterator; the next() in the loop header does, and without it the
    // loop would not end.
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next())
        ++pages;
    return pages;
}

class PartyStatementTest : public ScreenFixture {
public:
    // The base set-up runs first because everything after it uses scope. The user gets id 5, the
    // same id the helpers put on parties, entries and categories, and the currencies must be
    // loaded before the taka can be picked from them.
    void SetUp() override
    {
        ScreenFixture::SetUp();
        UserModel user;
        user.id = 5;
        user.name = QStringLiteral("Karim Uddin");
        user.email = QStringLiteral("karim@example.com");
        scope->auth().setCurrentUser(user);
        runTask(scope->currencies().loadCurrencies());
        for (const CurrencyModel &c : scope->currencies().currencies())
            if (c.currencyCode == QLatin1String("BDT"))
                taka = c;
        // If no BDT currency was found, taka is still default-constructed and the test stops here
        // instead of failing later on amounts without a symbol.
        ASSERT_EQ(taka.currencySymbol, QStringLiteral("৳"));
        // Captions are compared as English text, so the cached message language is set directly.
        MessageLang::_cached = QStringLiteral("en");
    }

    // Adds a party in taka and returns the id the ledger gives it. Leaving out the phone makes a
    // party without a chat number, which the chat tests rely on.
    qint64 addParty(const QString &name, std::optional<QString> phone = std::nullopt)
    {
        PartyModel p;
        p.userId = 5;
        p.name = name;
        p.phone = phone;
        p.currencyId = taka.id;
        return runTask(scope->ledger().addParty(p, scope->currencies()));
    }
    // Credit is money received from the party and debit is money given to it. The date is written
    // dd/MM/yyyy. Without a category name the entry keeps no category id.
    void addEntry(qint64 partyId, const char *date, double credit, double debit, const char *category = nullptr)
    {
        TransactionModel t;
        t.userId = 5;
        t.partyId = partyId;
        t.dateStr = QString::fromLatin1(date);
        t.credit = credit;
        t.debit = debit;
        if (category) {
            // Zero means not found. The name comparison is case-sensitive, so "Food" followed by
            // "food" creates two categories, while a repeated "Food" reuses the first.
            qint64 id = 0;
            for (const CategoryModel &c : scope->ledger().categories())
                if (c.name == QLatin1String(category))
                    id = c.id.value_or(0);
            if (!id)
                id = runTask(scope->ledger().addCategory(QString::fromLatin1(category), 5));
            t.categoryId = id;
        }
        runTask(scope->ledger().addTransaction(t, scope->currencies()));
    }
    // Returns a copy of the ledger's current record, so call it after the entries are added if the
    // balance matters. An unknown id yields a default-constructed party, not a failure.
    PartyModel party(qint64 id) const
    {
        for (const PartyModel &p : scope->ledger().parties())
            if (p.id == id)
                return p;
        return {};
    }
    // Shows the statement of a stored party and returns at once, without waiting for the report's
    // layout. Use reportShows() before judging what is on the pages.
    PartyStatementScreen *open(qint64 partyId)
    {
        LedgerScreenDeps deps = LedgerScreenDeps::fromScope(*scope);
        // The report time and the custom date range are derived from this clock, so replacing it
        // makes their expected texts constant.
        deps.clock = &clock;
        auto *s = new PartyStatementScreen(deps, party(partyId));
        nav().push(s);
        return s;
    }
    // The three entries of March 2024: received 100, then given 40 and 100 (closing 40).
    qint64 marchParty(const QString &name = QStringLiteral("North Store"),
                      std::optional<QString> phone = QStringLiteral("0123-456"))
    {
        const qint64 id = addParty(name, phone);
        addEntry(id, "01/03/2024", 100, 0, "Food");
        addEntry(id, "05/03/2024", 0, 40);
        addEntry(id, "10/03/2024", 0, 100, "food");
        return id;
    }
    QString owedLine(double amount) const
    {
        return MessageLang::balanceLine(QStringLiteral("৳ ") + QString::number(amount, 'f', 2), amount);
    }
    // Waits up to five seconds for the layout, then looks for a text piece equal to the whole
    // string; a partial match does not count. A timeout also gives false, so expecting false
    // proves absence only when the report is known to be laid out.
    bool reportShows(PartyStatementScreen *s, const QString &text) const
    {
        // The report is laid out on a worker.
        if (!QTest::qWaitFor([s] { return s->report()->isLaidOut(); }, 5000))
            return false;
        for (const DocPage &page : s->report()->document().pages)
            for (const DocText &t : page.texts)
                if (t.text == text)
                    return true;
        return false;
    }

    FakeClock clock{kNow};
    FakePlatform platform;
    ShareTestFolders folders;
    ScopedChatHost chatHost;
    CurrencyModel taka;
};

TEST_F(PartyStatementTest, CaptionOfAnUnfilteredStatement)
{
    const qint64 id = addParty(QStringLiteral("North Store"));
    addEntry(id, "01/03/2024", 100, 0);
    addEntry(id, "05/03/2024", 0, 40);
    PartyStatementScreen *s = open(id);
    const StatementValues &v = s->values();
    EXPECT_EQ(v.reportTime, QStringLiteral("16/12/2026 10:00:00 AM"));
    EXPECT_EQ(v.caption, QStringLiteral("*Varno Kelto - Payment Reminder*\nParty: North Store\n\n"
                                        "I owe you ৳ 60.00,\n\n"
                                        "Date: 16/12/2026 10:00:00 AM\n"
                                        "Type: All | Category: All | Period: All Time\n\n"
                                        "Total Received: ৳ 100.00\nTotal Given: ৳ 40.00\n\n"));
    EXPECT_EQ(v.fileName, QStringLiteral("Statement_North Store.pdf"));
    EXPECT_EQ(find<AppTitleBar>("statementTitleBar")->title(), QStringLiteral("Statement"));
    EXPECT_TRUE(reportShows(s, QStringLiteral("৳60.00 Dr")));
}

TEST_F(PartyStatementTest, ThePageShowsAtOnceAndTheReportIsLaidOutBehindIt)
{
    PartyStatementScreen *s = open(marchParty());
    auto *progress = s->findChild<QProgressBar *>(QStringLiteral("statementProgress"));
    ASSERT_NE(progress, nullptr);
    // Before the event loop has turned: the title and the progress, no report yet.
    EXPECT_EQ(find<AppTitleBar>("statementTitleBar")->title(), QStringLiteral("Statement"));
    // push() has returned but no events have been processed, so a finished layout could not have
    // been delivered yet.
    EXPECT_FALSE(s->report()->isLaidOut());
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->accessibleName(), QStringLiteral("Party Statement Report"));
    ASSERT_TRUE(reportShows(s, QStringLiteral("৳40.00 Cr")));
    EXPECT_FALSE(progress->isVisible());

    // A change keeps the last report until its own layout is in; the last one wins.
    StatementFilters f;
    f.type = StatementTypeFilter::received;
    // Both changes are made without returning to the event loop, so two layouts are requested back
    // to back. The first would total ৳100.00 Dr and the second ৳140.00 Cr (40 + 100); the first
    // must not replace the second, even if it finishes later.
    s->setFilters(f);
    f.type = StatementTypeFilter::given;
    s->setFilters(f);
    EXPECT_FALSE(s->report()->isLaidOut());
    EXPECT_TRUE(reportShows(s, QStringLiteral("৳140.00 Cr")));
    EXPECT_FALSE(progress->isVisible());
    // The layout is already in at this point, so false means that the text is absent and not that
    // the wait ran out.
    EXPECT_FALSE(reportShows(s, QStringLiteral("৳100.00 Dr")));
}

TEST_F(PartyStatementTest, FiltersChangeTheTotalsButNotTheMessagesBalance)
{
    PartyStatementScreen *s = open(marchParty());
    // Expected sums are in cents: 10000 is the 100.00 received and 14000 is 40.00 plus 100.00
    // given. The mark is their difference, "Cr" when more was given and "Dr" when more was
    // received, so 14000 against 10000 gives ৳40.00 Cr.
    const struct {
        StatementTypeFilter type;
        const char *category;
        int rows;
        qint64 received, given;
        const char *totalsMark;
    } cases[] = {
        {StatementTypeFilter::all, "All", 3, 10000, 14000, "৳40.00 Cr"},
        {StatementTypeFilter::received, "All", 1, 10000, 0, "৳100.00 Dr"},
        {StatementTypeFilter::given, "All", 2, 0, 14000, "৳140.00 Cr"},
        {StatementTypeFilter::all, "Food", 1, 10000, 0, "৳100.00 Dr"}, // "food" is another category
    };
    for (const auto &c : cases) {
        StatementFilters f;
        f.type = c.type;
        f.category = QString::fromUtf8(c.category);
        s->setFilters(f);
        const StatementValues &v = s->values();
        EXPECT_EQ(v.rows.size(), c.rows) << c.totalsMark;
        EXPECT_EQ(v.totals.receivedCents, c.received) << c.totalsMark;
        EXPECT_EQ(v.totals.givenCents, c.given) << c.totalsMark;
        EXPECT_TRUE(reportShows(s, QString::fromUtf8(c.totalsMark))) << c.totalsMark;
        // The party still owes 40 whatever the filters keep.
        EXPECT_EQ(v.closingBalanceCents, 4000);
        // The blank lines on both sides are part of the search, so the balance line must stand as
        // its own paragraph with nothing added to it.
        EXPECT_TRUE(v.caption.contains(QStringLiteral("\n\n") + MessageLang::balanceLine(QStringLiteral("৳ 40.00"), 40)
                                       + QStringLiteral("\n\n")))
            << qPrintable(v.caption);
        EXPECT_TRUE(reportShows(s, appTrStatic("receivable")));
        // This balance is in whole currency units, unlike closingBalanceCents, so the same debt
        // reads 40 here and 4000 there.
        EXPECT_EQ(s->report()->input().partyBalance, 40);
    }
}

TEST_F(PartyStatementTest, FilterDialogAppliesAtOnceAndStoresTheOrder)
{
    PartyStatementScreen *s = open(marchParty());
    s->showFilterDialog();
    ASSERT_TRUE(waitForDialog("statementFilterDialog"));
    auto *dialog = static_cast<StatementFilterDialog *>(this->dialog("statementFilterDialog"));
    // Imitates a user's choice. Qt emits activated() only for user interaction, so
    // setCurrentIndex() alone would not reach a handler connected to that signal. The assertion
    // inside leaves only the lambda, not the test.
    const auto choose = [&](const char *combo, int index) {
        auto *box = dialog->findChild<QComboBox *>(QString::fromLatin1(combo));
        ASSERT_NE(box, nullptr) << combo;
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    };

    choose("statementDateCombo", 3); // custom: from the first of this month to now
    // The fake clock stands at 16 December 2026, so the range starts on 1 December. The March 2024
    // entries fall outside it, which is why no rows remain below.
    EXPECT_EQ(s->filters().customFrom, QDate(2026, 12, 1).startOfDay());
    EXPECT_EQ(s->values().periodText, QStringLiteral("01/12/26 - ")
                                          + s->filters().customTo->toString(QStringLiteral("dd/MM/yy")));
    EXPECT_TRUE(s->values().rows.isEmpty());

    choose("statementSortCombo", 1);
    EXPECT_EQ(s->filters().sortOrder, StatementSortOrder::oldest);
    EXPECT_EQ(preferences().value(QStringLiteral("statement_sort_order"))->toString(), QStringLiteral("oldest"));

    // Reset takes effect at once: it restores the filters, writes the default order back to the
    // preferences and leaves the dialog open. Closing is left to the apply button.
    click("statementResetButton", dialog);
    EXPECT_EQ(s->filters().date, StatementDateFilter::all);
    EXPECT_EQ(s->filters().sortOrder, StatementSortOrder::newest);
    EXPECT_FALSE(s->filters().customFrom.has_value());
    EXPECT_EQ(s->values().rows.size(), 3);
    EXPECT_EQ(preferences().value(QStringLiteral("statement_sort_order"))->toString(), QStringLiteral("newest"));
    EXPECT_TRUE(dialog->isOpen());
    click("statementApplyButton", dialog);
    // The dialog may need some turns of the event loop to go away, so its absence is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return this->dialog("statementFilterDialog") == nullptr; }));

    StatementFilters march;
    march.date = StatementDateFilter::custom;
    march.sortOrder = StatementSortOrder::oldest;
    march.customFrom = QDate(2024, 3, 1).startOfDay();
    march.customTo = QDate(2024, 3, 31).startOfDay();
    s->setFilters(march);
    EXPECT_EQ(s->values().periodText, QStringLiteral("01/03/24 - 31/03/24"));
    ASSERT_EQ(s->values().rows.size(), 3);
    // The entry of 1 March comes first only because the order is oldest; with newest it would be
    // the one of 10 March.
    EXPECT_EQ(s->values().rows.first().transaction.dateStr, QStringLiteral("01/03/2024"));

    // The stored order is the next statement's.
    preferences().setValue(QStringLiteral("statement_sort_order"), QStringLiteral("oldest"));
    // The stored order is picked up when a screen is opened, so a new statement is needed to see
    // it.
    EXPECT_EQ(open(marchParty(QStringLiteral("Second")))->filters().sortOrder, StatementSortOrder::oldest);
}

TEST_F(PartyStatementTest, PrintAndSaveHandOverTheSamePdf)
{
    // The slash and the colon cannot stay in a file name. Each becomes an underscore and the space
    // is kept, which turns "A/B: C" into "A_B_ C".
    const qint64 id = addParty(QStringLiteral("A/B: C"));
    // Adds 84 entries, three on each of 28 days: one of 50 received and two of 12.5 given. That is
    // enough to push the report past one page, so the page count below has something to prove.
    for (int day = 1; day <= 28; ++day)
        for (int i = 0; i < 3; ++i)
            addEntry(id, qPrintable(QDate(2024, 2, day).toString(QStringLiteral("dd/MM/yyyy"))), i == 0 ? 50 : 0,
                     i == 0 ? 0 : 12.5);
    PartyStatementScreen *s = open(id);
    // Has to exist before the actions run, since it collects the log lines that they write.
    LogCapture log;
    runTask(s->runAction(QStringLiteral("print")));
    runTask(s->runAction(QStringLiteral("download")));
    ASSERT_EQ(platform.printer->jobs.size(), 2);
    const auto &print = platform.printer->jobs[0];
    const auto &save = platform.printer->jobs[1];
    EXPECT_FALSE(print.saved);
    EXPECT_EQ(print.name, QStringLiteral("Statement_A_B_ C.pdf"));
    EXPECT_TRUE(print.pdf.startsWith("%PDF-"));
    // The expected count comes from building the document again from the same values and language,
    // so it follows the page layout instead of being a fixed number.
    const int pages = int(buildStatementDocument(s->documentInput(s->values(), QStringLiteral("en"))).pages.size());
    EXPECT_GE(pages, 2);
    EXPECT_EQ(pdfPageCount(print.pdf), pages);
    EXPECT_TRUE(save.saved);
    EXPECT_EQ(save.name, QStringLiteral("Statement_A_B_ C.pdf"));
    EXPECT_TRUE(save.pdf.startsWith("%PDF-"));
    // One line for each action: print and download both took the text form.
    EXPECT_EQ(log.startingWith(QStringLiteral("[Statement]")),
              QStringList(2, QStringLiteral("[Statement] PDF path: text (ui=en).")));
    EXPECT_EQ(toast(), QString());
    // No overlay may be left open over the screen once an export has ended.
    EXPECT_EQ(OverlayDialog::topOpenIn(view.get()), nullptr);
}

TEST_F(PartyStatementTest, ShareGivesTheFileWithCaptionAndSubject)
{
    PartyStatementScreen *s = open(marchParty(QStringLiteral("A/B: C")));
    runTask(s->runAction(QStringLiteral("share")));
    ASSERT_EQ(platform.share->requests.size(), 1);
    const ShareRequest &r = platform.share->requests.first();
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_EQ(r.files[0].path, folders.shareFolder() + QStringLiteral("/Statement_A_B_ C.pdf"));
    EXPECT_EQ(r.files[0].mimeType, QStringLiteral("application/pdf"));
    QFile file(r.files[0].path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF-"));
    EXPECT_EQ(r.text, s->values().caption);
    // The subject carries the party's name as entered, while the file name above has its reserved
    // characters replaced.
    EXPECT_EQ(r.subject, QStringLiteral("Party Statement - A/B: C"));
}

TEST_F(PartyStatementTest, ChatOpensWithThePhoneDigitsAndTheCaption)
{
    PartyStatementScreen *s = open(marchParty());
    // Builds the expected number by hand: the phone's digits are 0123456, and the leading zero
    // gives way to the currency's dial code without its plus. A code of +880 would make it
    // 880123456.
    const QString digits = QStringLiteral("0123456").replace(0, 1, QString(taka.phoneCode).remove(u'+'));
    EXPECT_EQ(s->values().chatNumber, digits);
    runTask(s->runAction(QStringLiteral("whatsapp")));
    // The order matters: the chat link is opened first, and the folder holding the PDF only after
    // that has worked.
    ASSERT_EQ(platform.urls->launches.size(), 2);
    EXPECT_EQ(platform.urls->launches[0].first, chatLink(QStringLiteral("chat.example"), digits, s->values().caption));
    EXPECT_EQ(platform.urls->launches[1].first, QUrl::fromLocalFile(folders.shareFolder()));
    EXPECT_EQ(platform.clipboard->files, QStringList{folders.shareFolder() + QStringLiteral("/Statement_North Store.pdf")});
    EXPECT_EQ(platform.clipboard->text(), s->values().caption);
    // The share sheet is the fallback for a chat that could not be opened, so it must stay unused
    // here.
    EXPECT_TRUE(platform.share->requests.isEmpty());
    EXPECT_EQ(toast(), fillPlaceholder(appTrStatic("chat_attach_file"), u"{file}", u"Statement_North Store.pdf"));
}

TEST_F(PartyStatementTest, NothingHandedOverToAChatShowsNoSuccess)
{
    // Each case ends at the share sheet by another route: no number to link to, a link that is
    // refused, and a refused link followed by a failing share.
    const struct {
        const char *what;
        std::optional<QString> phone;
        bool refuseLinks;
        ShareStatus share;
    } cases[] = {
        {"no phone", std::nullopt, false, ShareStatus::Dismissed},
        {"link refused", QStringLiteral("+44 123"), true, ShareStatus::Dismissed},
        {"share failed too", QStringLiteral("+44 123"), true, ShareStatus::Failed},
    };
    int n = 0;
    for (const auto &c : cases) {
        platform.urls->refuseAll = c.refuseLinks;
        // The fakes live for the whole test, so their records are emptied before each case. The
        // clipboard's files are not cleared, because no case may put any there.
        platform.urls->launches.clear();
        platform.share->requests.clear();
        platform.share->outcome = {.status = c.share, .message = QStringLiteral("No program took it.")};
        // A new party for each case, P1 to P3, so that its phone is the one under test.
        PartyStatementScreen *s = open(marchParty(QStringLiteral("P") + QString::number(++n), c.phone));
        runTask(s->runAction(QStringLiteral("whatsapp")));
        // The chat link is never opened with the folder or the clipboard's file after a refusal.
        EXPECT_LE(platform.urls->launches.size(), 1) << c.what;
        EXPECT_TRUE(platform.clipboard->files.isEmpty()) << c.what;
        ASSERT_EQ(platform.share->requests.size(), 1) << c.what;
        EXPECT_EQ(platform.share->requests[0].text, s->values().caption) << c.what;
        // Unlike the share action, the fallback from chat sends no subject.
        EXPECT_EQ(platform.share->requests[0].subject, QString()) << c.what;
        // A dismissed share is not treated as an error; the toast then says that the caption was
        // copied. A failed one shows the share sheet's own message after the prefix.
        EXPECT_EQ(toast(), c.share == ShareStatus::Failed ? QStringLiteral("Action Failed: No program took it.")
                                                          : appTrStatic("caption_copied"))
            << c.what;
    }
}

TEST_F(PartyStatementTest, BengaliAndArabicScreensExportTheirPicture)
{
    PartyStatementScreen *s = open(marchParty());
    LogCapture log;
    for (const char *code : {"bn", "ar", "hi"}) {
        runTask(AppLang::instance().setLang(QString::fromLatin1(code)));
        // Lets the open screen handle the language change before it is exported.
        QCoreApplication::processEvents();
        platform.printer->jobs.clear();
        runTask(s->runAction(QStringLiteral("download")));
        ASSERT_EQ(platform.printer->jobs.size(), 1) << code;
        const QByteArray &pdf = platform.printer->jobs[0].pdf;
        EXPECT_TRUE(pdf.startsWith("%PDF-")) << code;
        // Bengali and Arabic are exported as pictures of the report, Hindi as text with embedded
        // fonts.
        const bool raster = QLatin1String(code) != QLatin1String("hi");
        // The picture form is JPEG pages only: no font is embedded.
        EXPECT_EQ(pdf.contains("/FontFile2"), !raster) << code;
        // JPEG data is expected in both forms, so this does not tell them apart; the embedded font
        // above does.
        EXPECT_TRUE(pdf.contains("/DCTDecode")) << code;
        // The capture spans all three languages, so only the newest line belongs to this one.
        EXPECT_EQ(log.startingWith(QStringLiteral("[Statement]")).last(),
                  QStringLiteral("[Statement] PDF path: ") + (raster ? u"raster" : u"text") + QStringLiteral(" (ui=")
                      + QLatin1String(code) + QStringLiteral(")."));
    }
}

// Opens a dialog of its own over the statement while it prints, as a printer's
// prompt would, and fails.
class PromptingPrinter : public FakePrinter {
public:
    // The prompt is opened while the export is still waiting for this call, so it lies above the
    // export's progress overlay. With Dismissal::none it is meant to stay until the test dismisses
    // it.
    QCoro::Task<PrintOutcome> printPdf(QByteArray pdf, QString jobName) override
    {
        prompt = new OverlayDialog(context, OverlayDialog::Dismissal::none);
        prompt->setObjectName(QStringLiteral("printerPrompt"));
        prompt->open();
        jobs.append({std::move(pdf), std::move(jobName), false});
        co_return PrintOutcome{.status = PrintStatus::Failed, .message = QStringLiteral("Printer jammed"), .savedPath = {}};
    }
    // Set by the test once the screen exists, and needed before the first print because the prompt
    // is built on it.
    QWidget *context = nullptr;
    // Turns null if the overlay is deleted, so the test can detect that without touching a
    // dangling pointer.
    QPointer<OverlayDialog> prompt;
};

TEST_F(PartyStatementTest, AFailedExportClosesOnlyItsOwnProgressOverlay)
{
    auto printer = std::make_shared<PromptingPrinter>();
    ScopedProvide<Printer> provide(printer);
    PartyStatementScreen *s = open(marchParty());
    printer->context = s;
    runTask(s->runAction(QStringLiteral("print")));
    EXPECT_EQ(toast(), QStringLiteral("Action Failed: Printer jammed"));
    ASSERT_TRUE(printer->prompt);
    EXPECT_TRUE(printer->prompt->isOpen());
    // If the export closed whichever overlay was on top, it would take the prompt and leave its
    // own progress showing.
    EXPECT_EQ(OverlayDialog::topOpenIn(view.get()), printer->prompt.data());
    // The progress overlay may be deleted already or closed and still awaiting deletion; either
    // counts as gone.
    EXPECT_TRUE(view->findChildren<ProgressOverlay *>().isEmpty()
                || !view->findChild<ProgressOverlay *>()->isOpen());
    printer->prompt->dismiss();
}

TEST_F(PartyStatementTest, ExportFailuresAreToldInTheInterfaceLanguage)
{
    PartyStatementScreen *s = open(marchParty());
    // Hindi exports the text form, so every failure below is reached.
    runTask(AppLang::instance().setLang(QStringLiteral("hi")));
    const QString failed = QStringLiteral("Action Failed: ");
    // With an empty message the screen has to supply its own translated reason. The jammed printer
    // above gave a message, and that one was shown as it was.
    platform.printer->outcome = {.status = PrintStatus::Failed, .message = {}, .savedPath = {}};
    runTask(s->runAction(QStringLiteral("print")));
    EXPECT_EQ(toast(), failed + appTrStatic("document_not_printed"));
    platform.share->outcome = {.status = ShareStatus::Failed, .message = {}};
    runTask(s->runAction(QStringLiteral("share")));
    EXPECT_EQ(toast(), failed + appTrStatic("document_not_shared"));
    {
        // Providing null stands for a platform without a printer, limited to this block.
        ScopedProvide<Printer> none(nullptr);
        runTask(s->runAction(QStringLiteral("download")));
        EXPECT_EQ(toast(), failed + appTrStatic("print_unavailable"));
    }
    {
        ScopedProvide<ShareSheet> none(nullptr);
        runTask(s->runAction(QStringLiteral("share")));
        EXPECT_EQ(toast(), failed + appTrStatic("share_unavailable"));
    }
    // The toasts were compared with the current language's texts, which would also match if Hindi
    // merely repeated the English. This makes sure that the four texts really differ.
    for (const char *key : {"document_not_printed", "document_not_shared", "print_unavailable", "share_unavailable"})
        EXPECT_NE(appTrStatic(QLatin1String(key)), AppLang::textIn(QStringLiteral("en"), QLatin1String(key))) << key;
}

TEST_F(PartyStatementTest, ANotShownReportIsNotReadyForItsPicture)
{
    PartyStatementScreen *s = open(marchParty());
    // Bengali takes the picture form, which needs the report on screen. The text form would not
    // exercise this check.
    runTask(AppLang::instance().setLang(QStringLiteral("bn")));
    s->report()->hide();
    runTask(s->runAction(QStringLiteral("print")));
    EXPECT_TRUE(platform.printer->jobs.isEmpty());
    EXPECT_EQ(toast(), QStringLiteral("Action Failed: Statement view is not ready. Open the statement first."));
}

TEST_F(PartyStatementTest, ThePartyPageOfTheDashboardOpensTheStatement)
{
    const qint64 id = marchParty();
    auto *d = new DashboardScreen(*scope, DashboardServices::fromProcess(*scope));
    nav().replaceAll(d);
    d->openPartyDetail(party(id));
    // qobject_cast gives null for another type, so this also proves that the detail page is on top
    // before its button is clicked.
    ASSERT_NE(qobject_cast<PartyDetailScreen *>(nav().top()), nullptr);
    click("partyStatementButton");
    auto *s = qobject_cast<PartyStatementScreen *>(nav().top());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->party().id, id);
    EXPECT_EQ(s->values().rows.size(), 3);
}

} // namespace
} // namespace vk::test
