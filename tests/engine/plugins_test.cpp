/*
 * Exercises the desktop plug-ins directly, without an engine. The dialog tests share one path:
 * calling the service opens its dialog and hands back an unfinished task, openDialog finds the
 * window, the test answers it in code, and runTask then collects the outcome. That order matters,
 * because a task awaited before its dialog is answered would have nobody to finish it. Sharing
 * runs against RecordedDesktop, which notes links and programs instead of opening them, and files
 * are written to temporary folders.
 */
#include "platform/fakes/fake_connectivity_monitor.h"
#include "platform/user_folders.h"
#include "plugins/connectivity/qt_connectivity_monitor.h"
#include "plugins/file_selection/dialog_file_selector.h"
#include "plugins/printing/dialog_printer.h"
#include "plugins/sharing/desktop_share_sheet.h"
#include "plugins/sharing/share_dialog.h"
#include "plugins/url_launcher/desktop_url_launcher.h"
#include "tests/support/run_task.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;
using vk::ConnectionKind;

namespace {

// Gives the first visible top-level widget of the type, or null. Hidden ones are passed over
// because an answered dialog may linger until it is deleted. With two open at once the choice
// would be arbitrary, so the tests answer one before they open the next.
template <class T>
T *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Records what the share dialog asks of the desktop instead of doing it.
struct RecordedDesktop {
    QList<QUrl> opened;
    QList<QPair<QString, QStringList>> started;
    // What openUrl answers; the link is recorded either way.
    bool openWorks = true;
    // The path findProgram answers for whatever program is asked for. Empty means that none was
    // found.
    QString helper;

    // The functions keep this object's address, so it has to stay in place and outlive the dialog
    // that gets them; the tests declare it first for that. They read openWorks and helper when
    // called, so a test may still change those after handing the actions over.
    vk::plugins::DesktopActions actions()
    {
        return {
            .openUrl = [this](const QUrl &url) { opened.append(url); return openWorks; },
            .startProgram = [this](const QString &p, const QStringList &a) { started.append({p, a}); return true; },
            .findProgram = [this](const QString &) { return helper; },
        };
    }
};

// An unreadable file and an empty one both give an empty array, which is enough here because the
// expected content is not empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Just enough to be taken for a PDF by the printer, which refuses bytes such as "not a pdf".
const QByteArray kPdf("%PDF-1.4\n% a tiny document\n%%EOF\n");

} // namespace

TEST(Connectivity, KindsFollowTheBackendAndOnlyDisconnectedIsOffline)
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    using vk::plugins::QtConnectivityMonitor;
    // Being disconnected outweighs the medium: Wi-Fi is named here, yet the answer is None.
    EXPECT_EQ(QtConnectivityMonitor::kindsFor(R::Disconnected, M::WiFi), QList{ConnectionKind::None});
    EXPECT_EQ(QtConnectivityMonitor::kindsFor(R::Online, M::WiFi), QList{ConnectionKind::Wifi});
    EXPECT_EQ(QtConnectivityMonitor::kindsFor(R::Site, M::Ethernet), QList{ConnectionKind::Ethernet});
    EXPECT_EQ(QtConnectivityMonitor::kindsFor(R::Local, M::Cellular), QList{ConnectionKind::Mobile});
    // A backend that cannot tell gives Other and not None, so lack of knowledge does not put the
    // app offline.
    EXPECT_EQ(QtConnectivityMonitor::kindsFor(R::Unknown, M::Unknown), QList{ConnectionKind::Other});
    EXPECT_FALSE(vk::isOffline(QtConnectivityMonitor::kindsFor(R::Unknown, M::Unknown)));
}

TEST(Connectivity, RepeatedStatesAreDeliveredOnce)
{
    vk::test::FakeConnectivityMonitor monitor;
    QList<QList<ConnectionKind>> seen;
    QObject::connect(&monitor, &vk::ConnectivityMonitor::connectivityChanged,
                     [&](const QList<ConnectionKind> &kinds) { seen.append(kinds); });
    monitor.setOffline();
    monitor.setOffline();
    monitor.setOnline();
    monitor.setOnline();
    monitor.setOffline();
    // Five calls give three deliveries. Each state is compared with the one just before it, not
    // with all seen so far, so the second None is delivered again after Wifi.
    EXPECT_EQ(seen, (QList<QList<ConnectionKind>>{{ConnectionKind::None}, {ConnectionKind::Wifi}, {ConnectionKind::None}}));
}

TEST(Sharing, BytesGoToThePrivateFolderUnderTheLastPartOfTheirName)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("share"));
    ASSERT_TRUE(vk::ensurePrivateFolder(folder));
    QFile existing(dir.filePath(QStringLiteral("given.png")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("png");
    existing.close();

    // Bytes are written under the last part of their name, with both slashes taken as separators:
    // "../../Statement_A.pdf" becomes Statement_A.pdf in the folder and "..\evil\note.txt" becomes
    // note.txt, so a name cannot lead out of it. A file given by path is handed on from where it
    // lies, without a copy.
    const auto prepared = vk::plugins::prepareShareFiles(
        {{.path = {}, .data = kPdf, .mimeType = QStringLiteral("application/pdf"), .name = QStringLiteral("../../Statement_A.pdf")},
         {.path = {}, .data = "x", .mimeType = {}, .name = QStringLiteral("..\\evil\\note.txt")},
         {.path = existing.fileName(), .data = {}, .mimeType = {}, .name = {}}},
        folder);
    ASSERT_TRUE(prepared.error.isEmpty()) << prepared.error.toStdString();
    EXPECT_EQ(prepared.paths, (QStringList{folder + QStringLiteral("/Statement_A.pdf"),
                                           folder + QStringLiteral("/note.txt"), existing.fileName()}));
    EXPECT_EQ(readAll(prepared.paths[0]), kPdf);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits. What is left must be 0700: full rights for the owner and
    // none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const auto missing = vk::plugins::prepareShareFiles(
        {{.path = dir.filePath(QStringLiteral("gone.pdf")), .data = {}, .mimeType = {}, .name = {}}}, folder);
    // A path that does not exist fails the request with its name in the message, instead of being
    // left out of the share without a word.
    EXPECT_EQ(missing.error, QStringLiteral("File not found: ") + dir.filePath(QStringLiteral("gone.pdf")));
}

TEST(Sharing, DialogStepsHandPathsOnAsUrlsOrSingleArguments)
{
    // Spaces, quotes, a semicolon and $( ) would all mean something to a shell, so the path comes
    // through whole only if it is passed on as a URL or as one argument.
    const QString path = QStringLiteral("/tmp/odd name $(touch x); 'q'.pdf");
    const QString text = QStringLiteral("I owe you ৳ 60.00 & more + less\nline two");
    {
        RecordedDesktop desktop;
        vk::plugins::ShareDialog dialog({path}, text, QStringLiteral("Party Statement - A&B"), desktop.actions());
        EXPECT_TRUE(dialog.openFiles());
        EXPECT_TRUE(dialog.showInFolder());
        ASSERT_EQ(desktop.opened.size(), 2);
        EXPECT_EQ(desktop.opened[0].toLocalFile(), path);
        EXPECT_EQ(desktop.opened[1].toLocalFile(), QStringLiteral("/tmp"));

        // Set after the dialog was made, and still seen, because findProgram looks at it when
        // called.
        desktop.helper = QStringLiteral("/usr/bin/xdg-email");
        EXPECT_TRUE(dialog.writeEmail());
        ASSERT_EQ(desktop.started.size(), 1);
        EXPECT_EQ(desktop.started[0].first, QStringLiteral("/usr/bin/xdg-email"));
        // Subject, text and path are one list element each, so the ampersands, the line break and
        // the quotes need no escaping.
        EXPECT_EQ(desktop.started[0].second,
                  (QStringList{"--utf8", "--subject", "Party Statement - A&B", "--body", text, "--attach", path}));
    }
    {
        RecordedDesktop desktop; // no mail helper: a mailto link with the text
        vk::plugins::ShareDialog dialog({}, text, QStringLiteral("Party Statement - A&B"), desktop.actions());
        EXPECT_TRUE(dialog.writeEmail());
        ASSERT_EQ(desktop.opened.size(), 1);
        const QUrl link = desktop.opened[0];
        EXPECT_EQ(link.scheme(), QStringLiteral("mailto"));
        const QUrlQuery query(link);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Party Statement - A&B"));
        // Both values hold an ampersand, which separates fields in a link. Left unescaped, it
        // would cut the subject to "Party Statement - A" and the text at "60.00 ". The plus sign
        // has to come back as a plus and not as a space.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), text);
    }
    {
        RecordedDesktop desktop;
        desktop.openWorks = false;
        vk::plugins::ShareDialog dialog({path}, {}, {}, desktop.actions());
        // The desktop refuses the link, so the step answers false and leaves a text for the user
        // to read.
        EXPECT_FALSE(dialog.openFiles());
        EXPECT_FALSE(dialog.errorText().isEmpty());
    }
}

TEST(Sharing, CopyStepsFillTheClipboard)
{
    RecordedDesktop desktop;
    vk::plugins::ShareDialog dialog({QStringLiteral("/tmp/a b.pdf")}, QStringLiteral("caption"), {}, desktop.actions());
    ASSERT_TRUE(dialog.copyText());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("caption"));
    // Takes the place of the caption on the clipboard. The files go there as URLs, which is what
    // file managers paste, and the space in the name has to survive the conversion.
    ASSERT_TRUE(dialog.copyFiles());
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.pdf"))});
}

TEST(Sharing, ShareAnswersSuccessForAStepTakenAndDismissedForClose)
{
    RecordedDesktop desktop;
    vk::plugins::DesktopShareSheet sheet(nullptr, desktop.actions());
    // Comes back with the dialog open and the answer pending, so the test can go on to press a
    // button itself.
    auto taken = sheet.share({.files = {}, .text = QStringLiteral("hello"), .subject = {}});
    auto *dialog = openDialog<vk::plugins::ShareDialog>();
    ASSERT_NE(dialog, nullptr);
    // Buttons are found by object name and used without a null check, so renaming one in the
    // dialog makes this line crash instead of failing neatly.
    dialog->findChild<QPushButton *>(QStringLiteral("shareCopyText"))->click();
    EXPECT_EQ(vk::test::runTask(std::move(taken)).status, vk::ShareStatus::Success);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));

    auto closed = sheet.share({.files = {}, .text = QStringLiteral("hello"), .subject = {}});
    dialog = openDialog<vk::plugins::ShareDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton *>(QStringLiteral("shareClose"))->click();
    EXPECT_EQ(vk::test::runTask(std::move(closed)).status, vk::ShareStatus::Dismissed);

    // With no files and no text there is nothing to offer, so the answer is Failed at once and no
    // dialog opens. That differs from Dismissed, which means the user closed it.
    const auto nothing = vk::test::runTask(sheet.share({}));
    EXPECT_EQ(nothing.status, vk::ShareStatus::Failed);
    EXPECT_EQ(openDialog<vk::plugins::ShareDialog>(), nullptr);
}

TEST(Printing, SavingWritesTheDocumentWhereTheUserChose)
{
    QTemporaryDir dir;
    vk::plugins::DialogPrinter printer(nullptr);
    auto saving = printer.savePdf(kPdf, QStringLiteral("../Statement_A.pdf"));
    auto *dialog = openDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    const QString target = dir.filePath(QStringLiteral("kept.pdf"));
    dialog->selectFile(target);
    // QFileDialog makes accept protected while QDialog has it public. The cast gets past that, and
    // as the function is virtual, the file dialog's own version still runs.
    static_cast<QDialog *>(dialog)->accept();
    const auto saved = vk::test::runTask(std::move(saving));
    EXPECT_EQ(saved.status, vk::PrintStatus::Done);
    EXPECT_EQ(saved.savedPath, target);
    EXPECT_EQ(readAll(target), kPdf);

    auto cancelled = printer.savePdf(kPdf, QStringLiteral("x.pdf"));
    dialog = openDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // Turning the dialog away is reported as Cancelled, apart from Failed, so a caller need not
    // show an error for it.
    EXPECT_EQ(vk::test::runTask(std::move(cancelled)).status, vk::PrintStatus::Cancelled);
}

TEST(Printing, RefusesWhatIsNotAPdfAndReportsFailedWrites)
{
    vk::plugins::DialogPrinter printer(nullptr, [](auto &&...) { return QString(); });
    // A task can be moved but not copied, and the elements of a braced list are const, so the list
    // holds pointers. Each task is moved out through its pointer and the emptied object deleted
    // afterwards.
    for (auto *task : {new QCoro::Task<vk::PrintOutcome>(printer.printPdf("not a pdf", QStringLiteral("job"))),
                       new QCoro::Task<vk::PrintOutcome>(printer.savePdf(QByteArray(), QStringLiteral("x.pdf")))}) {
        const auto outcome = vk::test::runTask(std::move(*task));
        delete task;
        EXPECT_EQ(outcome.status, vk::PrintStatus::Failed);
        EXPECT_FALSE(outcome.message.isEmpty());
    }
    // The bytes are checked before the user is asked anything, so a refused document leaves no
    // dialog open.
    EXPECT_EQ(openDialog<QDialog>(), nullptr);

    // Calls the writing step directly, with no dialog in the way, to reach a folder that does not
    // exist.
    const auto blocked = vk::plugins::DialogPrinter::writeDocument(kPdf, QStringLiteral("/nonexistent/folder/x.pdf"));
    EXPECT_EQ(blocked.status, vk::PrintStatus::Failed);
    EXPECT_TRUE(blocked.message.startsWith(QStringLiteral("Could not write /nonexistent/folder/x.pdf")));
}

TEST(FileSelection, FiltersTakeBothLetterCasesAndTheDialogAnswersThePickedFile)
{
    // A leading dot is dropped, so "jpg" and ".png" are both accepted forms, and each ending is
    // listed in lower and upper case: ".png" gives *.png *.PNG.
    EXPECT_EQ(vk::plugins::DialogFileSelector::nameFilters({{QStringLiteral("Images"), {"jpg", ".png", "apng"}}}),
              QStringList{QStringLiteral("Images (*.jpg *.JPG *.png *.PNG *.apng *.APNG)")});

    QTemporaryDir dir;
    QFile picture(dir.filePath(QStringLiteral("logo.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    // An empty file is enough, because only its path is checked.
    picture.close();
    vk::plugins::DialogFileSelector selector(nullptr);
    const vk::OpenFileRequest request{.title = {}, .types = {{QStringLiteral("Images"), {"png"}}}, .initialFolder = dir.path()};

    auto picking = selector.openFile(request);
    auto *dialog = openDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(picture.fileName());
    static_cast<QDialog *>(dialog)->accept();
    EXPECT_EQ(vk::test::runTask(std::move(picking)), picture.fileName());

    auto closing = selector.openFile(request);
    dialog = openDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // Closing the dialog gives no value at all, which cannot be mistaken for an empty path.
    EXPECT_EQ(vk::test::runTask(std::move(closing)), std::nullopt);
}

TEST(FileSelection, ASuggestedNameOffersOnlyItsLastPart)
{
    QTemporaryDir dir;
    vk::plugins::DialogFileSelector selector(nullptr);
    const struct {
        const char *suggested;
        const char *offered; // in the start folder
    } cases[] = {
        {"Statement_Rahim.pdf", "Statement_Rahim.pdf"},
        {"Statement_../../../etc/x.pdf", "x.pdf"},
        {"/etc/cron.d/job.pdf", "job.pdf"},
        {"..\\..\\Windows\\x.pdf", "x.pdf"},
        {"C:\\Users\\a.pdf", "a.pdf"},
    };
    for (const auto &c : cases) {
        auto saving = selector.saveFileLocation(
            {.title = {}, .suggestedName = QString::fromUtf8(c.suggested), .types = {}, .initialFolder = dir.path()});
        auto *dialog = openDialog<QFileDialog>();
        ASSERT_NE(dialog, nullptr) << c.suggested;
        // Accepted without touching the name, so the answer is exactly what the dialog offered.
        static_cast<QDialog *>(dialog)->accept();
        // For "Statement_../../../etc/x.pdf" the expected answer is x.pdf in the start folder:
        // what stands before the last separator is dropped, not resolved. Backslashes and a drive
        // letter are treated alike, so "C:\Users\a.pdf" offers a.pdf.
        EXPECT_EQ(vk::test::runTask(std::move(saving)), dir.filePath(QString::fromUtf8(c.offered))) << c.suggested;
    }
}

TEST(UrlLauncher, OnlyLinksWithASchemeReachTheDesktop)
{
    QList<QUrl> opened;
    vk::plugins::DesktopUrlLauncher launcher([&](const QUrl &url) { opened.append(url); return true; });
    EXPECT_FALSE(vk::test::runTask(launcher.launch(QUrl(QStringLiteral("no scheme here")), vk::LaunchMode::ExternalApplication)));
    EXPECT_FALSE(vk::test::runTask(launcher.launch(QUrl(), vk::LaunchMode::PlatformDefault)));
    EXPECT_TRUE(vk::test::runTask(launcher.launch(QUrl(QStringLiteral("tel:+8801711")), vk::LaunchMode::ExternalApplication)));
    // Comparing the whole list also shows that the two refused links did not reach the desktop,
    // which a look at the returned false alone would not.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("tel:+8801711"))});
}
