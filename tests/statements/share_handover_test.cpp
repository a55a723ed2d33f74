/*
 * Checks how a document leaves the program: it is written to a private share folder, then given to
 * the share sheet or announced in a chat. The plain fixture redirects the folders and fakes the
 * platform, and the chat fixture adds a window with a toast host, since a chat handover reports
 * its result there. Number and link building are tested on their own without any fixture. Later
 * steps depend on earlier ones: a file that was not written is not shared, and a chat that did not
 * open gets no file shown.
 */
#include "app/screens/shared/share_handover.h"
#include "app/providers/app_lang.h"
#include "app/services/deployment_settings.h"
#include "app/utils/app_tr.h"
#include "app/widgets/app_toast.h"
#include "platform/fakes/fake_platform.h"
#include "platform/memory_preference_store.h"
#include "platform/services.h"
#include "tests/statements/share_test_folders.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace vk::test {
namespace {

class ShareHandoverTest : public ::testing::Test {
public:
    // A file that cannot be opened reads as empty, so a comparison with expected bytes fails for a
    // missing file too.
    QByteArray read(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ShareTestFolders folders;
    FakePlatform platform;
};

TEST_F(ShareHandoverTest, WritesIntoTheOwnerOnlyFolderUnderTheLastNameComponent)
{
    // Only the part after the last separator is kept, and a backslash counts as one on every
    // platform. A name such as ".." leaves nothing usable and is stored as "shared_file", so no
    // name can lead out of the folder.
    const struct {
        const char *name;
        const char *stored;
    } cases[] = {
        {"Statement_North Store.pdf", "Statement_North Store.pdf"},
        {"../../escape.pdf", "escape.pdf"},
        {"a\\b\\c.png", "c.png"},
        {"..", "shared_file"},
    };
    for (const auto &c : cases) {
        const ShareFileResult result = writeShareFile("%PDF-1.4 body", QString::fromUtf8(c.name));
        ASSERT_TRUE(result.ok()) << c.name << qPrintable(result.error);
        EXPECT_EQ(result.path, folders.shareFolder() + u'/' + QString::fromUtf8(c.stored)) << c.name;
        EXPECT_EQ(read(result.path), QByteArray("%PDF-1.4 body"));
    }
    const QFileInfo folder(folders.shareFolder());
    // The mask selects the group and other bits; an empty result means that only the owner has
    // access.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}

TEST_F(ShareHandoverTest, ABlockedFolderIsAFailureAndNothingIsShared)
{
    folders.blockShareFolder();
    const ShareFileResult result = writeShareFile("bytes", QStringLiteral("a.pdf"));
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.path.isEmpty());

    // Sharing writes the file first, so a blocked folder ends it with a message before the share
    // sheet is asked.
    const ShareOutcome outcome = runTask(shareDocument({"bytes", QStringLiteral("a.pdf"), QStringLiteral("application/pdf")},
                                                       QStringLiteral("caption")));
    EXPECT_EQ(outcome.status, ShareStatus::Failed);
    EXPECT_FALSE(outcome.message.isEmpty());
    EXPECT_TRUE(platform.share->requests.isEmpty());
}

TEST_F(ShareHandoverTest, WhyAFileWasNotWrittenIsToldInTheInterfaceLanguage)
{
    ScopedProvide<PreferenceStore> prefs(std::make_shared<MemoryPreferenceStore>());
    runTask(AppLang::instance().setLang(QStringLiteral("bn")));
    // A folder where the file goes: the file cannot be written.
    ASSERT_TRUE(writeShareFile("bytes", QStringLiteral("first.png")).ok());
    // A directory named card.png occupies the target path, so this one file cannot be written
    // although the folder itself works.
    ASSERT_TRUE(QDir().mkpath(folders.shareFolder() + QStringLiteral("/card.png")));
    const ShareFileResult unwritten = writeShareFile("bytes", QStringLiteral("card.png"));
    // The path is preceded by a left-to-right mark, which keeps it readable inside right-to-left
    // text.
    EXPECT_TRUE(unwritten.error.startsWith(QStringLiteral("\u200E") + folders.shareFolder())) << qPrintable(unwritten.error);
    EXPECT_TRUE(unwritten.error.contains(QStringLiteral(" সেভ করা যায়নি: "))) << qPrintable(unwritten.error);

    // Now the folder itself is unusable, which gives a different message from a single unwritable
    // file.
    folders.blockShareFolder();
    EXPECT_EQ(writeShareFile("bytes", QStringLiteral("a.png")).error, appTrStatic("share_no_folder"));
    EXPECT_NE(appTrStatic("share_no_folder"), AppLang::textIn(QStringLiteral("en"), "share_no_folder"));
    // AppLang is shared by the whole process, so later tests would otherwise run in Bengali.
    runTask(AppLang::instance().setLang(QStringLiteral("en")));
}

TEST_F(ShareHandoverTest, StartUpRemovesOnlyFilesOlderThanADay)
{
    // One instant serves both for ageing the files and for the clean-up, so the time the test
    // takes cannot shift a file across the limit.
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char *name;
        qint64 ageSeconds;
        bool kept;
    } cases[] = {
        {"fresh.pdf", 60, true},
        {"almost.pdf", 23 * 3600, true},
        {"old.pdf", 25 * 3600, false},
        {"ancient.png", 30 * 86400, false},
    };
    for (const auto &c : cases) {
        const QString path = writeShareFile("x", QString::fromUtf8(c.name)).path;
        // Age is judged by modification time, so each file is written normally and then dated
        // back. Qt needs the file open to set its time.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(now.addSecs(-c.ageSeconds), QFileDevice::FileModificationTime));
    }
    // The return value is the number of files removed, here old.pdf and ancient.png.
    EXPECT_EQ(removeStaleShareFiles(now), 2);
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(folders.shareFolder() + u'/' + QString::fromUtf8(c.name)), c.kept) << c.name;
}

TEST(ChatNumberTest, DigitsWithTheLeadingZeroReplacedByTheDialCode)
{
    // Everything but digits is dropped first, so "0123-456" becomes 0123456 and its zero is
    // replaced to give 880123456. A number without a leading zero, such as "+44 123 456", ignores
    // the dial code. A dial code without digits leaves the zero in place, and a phone without
    // digits gives an empty number.
    const struct {
        std::optional<QString> phone;
        const char *dialCode;
        const char *number;
    } cases[] = {
        {QStringLiteral("0123-456"), "+880", "880123456"},
        {QStringLiteral("+44 123 456"), "+880", "44123456"},
        {QStringLiteral("0123"), "", "0123"},
        {QStringLiteral("(01) 7"), "+", "017"},
        {std::nullopt, "+880", ""},
        {QStringLiteral("no digits"), "+880", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(chatNumber(c.phone, QString::fromUtf8(c.dialCode)), QString::fromUtf8(c.number))
            << qPrintable(c.phone.value_or(QStringLiteral("<none>")));
}

TEST(ChatLinkTest, TextIsEncodedAsAUriComponent)
{
    // Spaces become %20 and not a plus, the ampersand and equals sign are escaped so they cannot
    // split the query, and the taka sign becomes its three UTF-8 bytes. The marks -_.!~*'() stay
    // as they are.
    const QUrl url = chatLink(QStringLiteral("chat.example"), QStringLiteral("880123"),
                              QStringLiteral("*Hi* a&b=c ৳ 5.00\n-_.!~'()"));
    EXPECT_EQ(url.toEncoded(), QByteArray("https://chat.example/880123?text=*Hi*%20a%26b%3Dc%20%E0%A7%B3%205.00%0A-_.!~'()"));
    EXPECT_EQ(chatLink(QStringLiteral("chat.example"), {}, QStringLiteral("x")).toEncoded(),
              QByteArray("https://chat.example/?text=x"));
}

// Adds a visible window with a toast host, so that a test can read what the user is told. The
// document and caption are the same in each handover; tests vary only the number and the fakes'
// behaviour.
class ChatHandoverTest : public ShareHandoverTest {
public:
    void SetUp() override
    {
        window.resize(400, 300);
        window.show();
        toasts = new ToastHost(&window);
        // Long enough for the toast to be still showing when the assertions read it.
        toasts->setDuration(std::chrono::seconds(10));
    }
    ChatHandover handOver(const QString &digits)
    {
        return runTask(handOverToChat({"%PDF-1.7", QStringLiteral("Statement_Rahim.pdf"), QStringLiteral("application/pdf")},
                                      QStringLiteral("caption text"), digits, &window));
    }
    QString host() const { return DeploymentSettings::current().chatHost; }

    ScopedChatHost chatHost;
    QWidget window;
    ToastHost *toasts = nullptr;
};

TEST_F(ChatHandoverTest, OpensTheChatThenShowsTheFileAndPutsItOnTheClipboard)
{
    ASSERT_EQ(host(), QStringLiteral("chat.example"));
    const ChatHandover h = handOver(QStringLiteral("880123456"));
    EXPECT_TRUE(h.chatOpened);
    EXPECT_TRUE(h.revealed);
    EXPECT_TRUE(h.onClipboard);
    EXPECT_EQ(h.path, folders.shareFolder() + QStringLiteral("/Statement_Rahim.pdf"));
    EXPECT_EQ(read(h.path), QByteArray("%PDF-1.7"));
    // Two launches in a fixed order: the chat link, then the folder that holds the file.
    ASSERT_EQ(platform.urls->launches.size(), 2);
    EXPECT_EQ(platform.urls->launches[0].first, chatLink(host(), QStringLiteral("880123456"), QStringLiteral("caption text")));
    EXPECT_EQ(platform.urls->launches[0].second, LaunchMode::ExternalApplication);
    EXPECT_EQ(platform.urls->launches[1].first, QUrl::fromLocalFile(folders.shareFolder()));
    EXPECT_EQ(platform.clipboard->files, QStringList{h.path});
    EXPECT_EQ(platform.clipboard->text(), QStringLiteral("caption text"));
    ASSERT_TRUE(toasts->isShowing());
    EXPECT_EQ(toasts->currentType(), ToastType::info);
    EXPECT_EQ(toasts->currentMessage(),
              fillPlaceholder(appTrStatic("chat_attach_file"), u"{file}", u"Statement_Rahim.pdf"));
}

TEST_F(ChatHandoverTest, NothingHandedOverShowsNothing)
{
    // No number: no link is opened at all.
    ChatHandover h = handOver(QString());
    EXPECT_FALSE(h.chatOpened);
    EXPECT_FALSE(h.error.isEmpty());
    EXPECT_TRUE(platform.urls->launches.isEmpty());

    // The link is refused: the file is neither shown nor copied, and no toast claims success.
    platform.urls->refuseAll = true;
    h = handOver(QStringLiteral("880"));
    EXPECT_FALSE(h.chatOpened);
    EXPECT_FALSE(h.revealed);
    EXPECT_FALSE(h.onClipboard);
    // The refused attempt is recorded as well, so one launch means that the folder was not tried
    // afterwards.
    EXPECT_EQ(platform.urls->launches.size(), 1);
    EXPECT_EQ(platform.clipboard->writes, 0);
    EXPECT_FALSE(toasts->isShowing());
}

TEST_F(ChatHandoverTest, TheToastSaysWhereTheFileIsWhenItCouldNotBeShown)
{
    // Refuses only local file links: the https chat link still opens while showing the folder
    // fails. With the clipboard failing too, the toast is left to name the file's path.
    platform.urls->refusedSchemes = {QStringLiteral("file")};
    platform.clipboard->failWrites = true;
    ChatHandover h = handOver(QStringLiteral("880"));
    EXPECT_TRUE(h.chatOpened);
    EXPECT_FALSE(h.revealed);
    EXPECT_EQ(toasts->currentMessage(), fillPlaceholder(appTrStatic("chat_attach_path"), u"{path}", h.path));

    folders.blockShareFolder();
    // The chat opens even when the file could not be written. The path is then empty and the toast
    // uses the text for a missing file instead of naming a location.
    h = handOver(QStringLiteral("880"));
    EXPECT_TRUE(h.chatOpened);
    EXPECT_TRUE(h.path.isEmpty());
    EXPECT_EQ(toasts->currentMessage(), appTrStatic("chat_attach_missing"));
}

TEST_F(ShareHandoverTest, SharesTheWrittenFileWithCaptionAndSubject)
{
    // The name and the subject are passed separately, so the subject can keep characters that the
    // file name has lost.
    const ShareOutcome outcome = runTask(shareDocument({"%PDF-x", QStringLiteral("Statement_A_B_ C.pdf"),
                                                        QStringLiteral("application/pdf")},
                                                       QStringLiteral("caption"), QStringLiteral("Party Statement - A/B: C")));
    EXPECT_EQ(outcome.status, ShareStatus::Success);
    ASSERT_EQ(platform.share->requests.size(), 1);
    const ShareRequest &r = platform.share->requests.first();
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_EQ(r.files[0].path, folders.shareFolder() + QStringLiteral("/Statement_A_B_ C.pdf"));
    EXPECT_EQ(r.files[0].mimeType, QStringLiteral("application/pdf"));
    EXPECT_EQ(read(r.files[0].path), QByteArray("%PDF-x"));
    EXPECT_EQ(r.text, QStringLiteral("caption"));
    EXPECT_EQ(r.subject, QStringLiteral("Party Statement - A/B: C"));
}

} // namespace
} // namespace vk::test
