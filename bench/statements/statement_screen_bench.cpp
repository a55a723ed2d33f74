// Opening the statement screen of a party with about 500 and about 5,000 entries, in
// interleaved rounds in one process pinned by the caller to one CPU: the time until
// the window's first frame (title bar and heading painted), and until the report is
// laid out and painted. Prints each round, then the medians, ranges and the paired
// ratios 5,000 / 500. See README.md.
#include "app/database/db_helper.h"
#include "app/providers/currency_provider.h"
#include "app/providers/ledger_provider.h"
#include "app/screens/statements/party_statement_screen.h"
#include "app/screens/statements/statement_report_view.h"
#include "app/services/sync_hooks.h"
#include "bench/database/sample_ledger.h"
#include "bench/support/bench_main.h"
#include "platform/memory_preference_store.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace vk;

namespace {

// Builds two complete in-memory copies of the app's data layer, one small and one large, and loads
// each ledger once. Every measured opening then reuses that loaded data and creates only a new
// window and screen. Control runs from main() through runInEventLoop() into run(), which awaits
// openOnce() for each side and collects its Timing values. All of it is coroutine code on the GUI
// thread, so the screen's own work proceeds only while a co_await hands control back to the event
// loop.
constexpr qint64 kUser = 1;

// The ledger provider needs hooks to call; these finish at once, so no backup or sync work mixes
// with the measured time.
class NoEngine : public SyncHooks {
public:
    void scheduleAutoBackup(qint64) override {}
    QCoro::Task<void> checkIntegrityAndSync(qint64) override { co_return; }
    QCoro::Task<void> immediateUpsert(RowMap, qint64, QString, qint64) override { co_return; }
    QCoro::Task<void> immediateDelete(qint64, QString, qint64) override { co_return; }
};

// One ledger whose only party holds the entries.
struct Side {
    // The lambda copies dir because the helper keeps it beyond this constructor, when the caller's
    // reference may be gone.
    Side(const QString &dir)
        : prefs(std::make_shared<MemoryPreferenceStore>()),
          db(DBHelperOptions{.candidateDirs = [dir] { return QStringList{dir}; },
                             .deviceIdentity = std::make_shared<DeviceIdentity>(prefs),
                             .preferences = prefs}),
          currencies(&db, nullptr),
          ledger(&db, &engine)
    {
    }
    // With no parties loaded this is a default PartyModel, and entries() then looks up id 0.
    PartyModel party() const { return ledger.parties().value(0); }
    qsizetype entries() const { return ledger.getTransactionsForParty(party().id.value_or(0)).size(); }

    // Declaration order matters: db takes prefs, and the providers take the addresses of db and
    // engine. Destruction runs backwards, so the providers go first.
    std::shared_ptr<MemoryPreferenceStore> prefs;
    DBHelper db;
    NoEngine engine;
    CurrencyProvider currencies;
    LedgerProvider ledger;
};

struct Timing {
    double firstFrameMs = 0;
    double laidOutMs = 0;
};

// Suspends the coroutine instead of blocking the thread, so painting and layout events are handled
// during the wait.
QCoro::Task<void> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(std::chrono::milliseconds(ms));
    co_await timer;
}

// From the page's construction (the party page pushes it) to its first frame, and
// on until the report is laid out and painted.
QCoro::Task<Timing> openOnce(Side &side)
{
    // Lives in the coroutine frame, so it survives the waits below, and takes the screen with it
    // at the end.
    QWidget window;
    window.resize(800, 600);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    QElapsedTimer t;
    // Started before the constructor, so building the screen counts towards the first frame.
    t.start();
    auto *screen = new PartyStatementScreen(
        LedgerScreenDeps{.ledger = &side.ledger, .currencies = &side.currencies}, side.party(), &window);
    column->addWidget(screen);
    window.show();
    (void)window.grab(); // paints what the window shows
    Timing timing;
    timing.firstFrameMs = double(t.nsecsElapsed()) / 1e6;
    // Each 1 ms pause lets the layout advance; polling also limits how finely the laid-out time is
    // resolved.
    while (!screen->report()->isLaidOut())
        co_await pause(1);
    (void)window.grab();
    // Counted from the same start, so this figure includes the first frame.
    timing.laidOutMs = double(t.nsecsElapsed()) / 1e6;
    co_return timing;
}

// Sorts its own copy, leaving the caller's values in round order. For an even count it averages
// the middle two: 1, 2, 3, 10 gives 2.5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Needs at least one value, because the minimum and maximum are dereferenced; main() guarantees
// one round or more.
void summary(const char *what, const std::vector<double> &v)
{
    std::printf("%s: median %.2f (range %.2f-%.2f, %d rounds)\n", what, median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), int(v.size()));
}

QCoro::Task<int> run(int rounds)
{
    // Declared before the sides so that it is destroyed after them, when their databases no longer
    // use the folder.
    QTemporaryDir tmp(QDir::temp().filePath(QStringLiteral("statement-screen-bench-XXXXXX")));
    std::vector<std::unique_ptr<Side>> sides;
    // A twentieth of the sample's entries have no party.
    for (int entries : {526, 5263}) {
        const QString dir = QDir(tmp.path()).filePath(QString::number(entries));
        QDir().mkpath(dir);
        // A Side holds pointers into itself and must stay at one address; the vector moves only
        // the unique_ptr.
        auto side = std::make_unique<Side>(dir);
        co_await side->db.database();
        co_await bench::writeSampleLedger(side->db, {.user = kUser, .transactions = entries, .parties = 1});
        co_await side->currencies.loadCurrencies();
        co_await side->ledger.loadLedgerData(kUser, side->currencies);
        sides.push_back(std::move(side));
    }
    Side &small = *sides[0];
    Side &large = *sides[1];
    std::printf("parties of %d and %d entries\n", int(small.entries()), int(large.entries()));
    co_await openOnce(small); // fonts and caches warm
    co_await openOnce(large);

    std::vector<double> firstSmall, firstLarge, laidSmall, laidLarge, firstRatio, laidRatio;
    for (int r = 1; r <= rounds; ++r) {
        Timing a, b;
        // Alternating which size goes first keeps a steady drift in machine speed from favouring
        // one of them.
        if (r % 2) {
            a = co_await openOnce(small);
            co_await pause(50);
            b = co_await openOnce(large);
        } else {
            b = co_await openOnce(large);
            co_await pause(50);
            a = co_await openOnce(small);
        }
        co_await pause(50);
        firstSmall.push_back(a.firstFrameMs);
        firstLarge.push_back(b.firstFrameMs);
        laidSmall.push_back(a.laidOutMs);
        laidLarge.push_back(b.laidOutMs);
        // Each ratio pairs two openings from the same round, such as 30 ms / 20 ms = 1.5, so slow
        // rounds largely cancel out.
        firstRatio.push_back(b.firstFrameMs / a.firstFrameMs);
        laidRatio.push_back(b.laidOutMs / a.laidOutMs);
        std::printf("round %d: first frame %.1f / %.1f ms, report painted %.1f / %.1f ms (500 / 5,000)\n", r,
                    a.firstFrameMs, b.firstFrameMs, a.laidOutMs, b.laidOutMs);
        std::fflush(stdout);
    }
    summary("first frame, 500 entries, ms", firstSmall);
    summary("first frame, 5,000 entries, ms", firstLarge);
    summary("first frame 5,000 / 500", firstRatio);
    summary("report painted, 500 entries, ms", laidSmall);
    summary("report painted, 5,000 entries, ms", laidLarge);
    summary("report painted 5,000 / 500", laidRatio);
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin on construction. A value set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // each round closes its window
    // Text that is not a number converts to 0 and is raised to 1 round.
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;
    return bench::runInEventLoop(app, [rounds] { return run(rounds); });
}
