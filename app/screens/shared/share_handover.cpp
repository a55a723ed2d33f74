/*
 * Puts a document into the share folder as a file and hands it on, either to the platform's share
 * sheet or to a chat opened by link. Both ways start with writeShareFile(); a failed write ends
 * shareDocument() but not the chat handover, which goes on with an empty path. The chat link
 * carries only the text, so the file is offered beside it through its folder and the clipboard.
 * Nothing here deletes a file after sharing except removeStaleShareFiles(), which goes by age.
 */
#include "app/screens/shared/share_handover.h"

#include "app/services/deployment_settings.h"
#include "app/utils/app_tr.h"
#include "app/utils/diagnostics.h"
#include "app/utils/display_amount.h"
#include "app/widgets/app_toast.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "platform/url_launcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QWidget>

namespace vk {

namespace {

// Keeps ASCII digits only, so "+44 (0)1" gives "4401"; digits of other scripts are dropped.
QString digitsOf(const QString &text)
{
    QString digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    return digits;
}

// The name's last component only: a name never picks the folder.
QString plainFileName(const QString &fileName)
{
    QString name = fileName;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("shared_file");
    return name;
}

} // namespace

ShareFileResult writeShareFile(const QByteArray &bytes, const QString &fileName)
{
    const QString folder = shareFolder();
    if (folder.isEmpty())
        return {.path = {}, .error = appTrStatic("share_no_folder")};
    const QString path = QDir(folder).filePath(plainFileName(fileName));
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed or short
    // write leaves an earlier file of that name as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return {.path = {}, .error = fillPlaceholders(appTrStatic("share_write_failed"),
                                          {{u"{path}", keepLeftToRight(path)}, {u"{error}", out.errorString()}})};
    return {.path = path, .error = {}};
}

int removeStaleShareFiles(const QDateTime &now, std::chrono::seconds maxAge)
{
    const QString folder = shareFolder();
    if (folder.isEmpty())
        return 0;
    // At 12:00 with a maxAge of 3600 s the cutoff is 11:00; a file last changed exactly then
    // stays. Subfolders are not entered.
    const QDateTime cutoff = now.addSecs(-maxAge.count());
    int removed = 0;
    // Links are removed as links; nothing outside the folder is followed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.lastModified() < cutoff && QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}

// A leading 0 gives way to the dial code: "01 23" with "+44" gives "44123". Without that 0, or
// without a dial code, the digits stay as they are. No phone gives an empty string, which
// handOver() refuses unless the picker is wanted.
QString chatNumber(const std::optional<QString> &phone, const QString &dialCode)
{
    QString digits = digitsOf(phone.value_or(QString()));
    const QString code = digitsOf(dialCode);
    if (digits.startsWith(u'0') && !code.isEmpty())
        digits.replace(0, 1, code);
    return digits;
}

QUrl chatLink(const QString &host, const QString &digits, const QString &text)
{
    // Encoded piece by piece and parsed strictly, so that "a b&c" travels as "a%20b%26c" and the &
    // cannot start a new parameter. Without digits the path is a bare slash, the form the picker
    // uses.
    const QByteArray encoded = "https://" + host.toUtf8() + '/' + digitsOf(digits).toLatin1() + "?text="
                               + QUrl::toPercentEncoding(text, "!*'()");
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QCoro::Task<ShareOutcome> shareDocument(SharedDocument document, QString text, QString subject)
{
    const ShareFileResult file = writeShareFile(document.bytes, document.fileName);
    if (!file.ok())
        co_return ShareOutcome{.status = ShareStatus::Failed, .message = file.error};
    auto sheet = Platform::get<ShareSheet>();
    if (!sheet)
        co_return ShareOutcome{.status = ShareStatus::Unavailable, .message = appTrStatic("share_unavailable")};
    ShareRequest request{
        .files = {ShareFile{.path = file.path, .data = {}, .mimeType = document.mimeType, .name = document.fileName}},
        .text = std::move(text),
        .subject = std::move(subject)};
    co_return co_await sheet->share(std::move(request));
}

namespace {

// With `picker`, no digits open the chat service's own chat picker.
QCoro::Task<ChatHandover> handOver(SharedDocument document, QString text, QString number, bool picker,
                                   QWidget *toastContext)
{
    // The widget may be deleted while a launch is awaited; the pointer then turns null and the
    // toast is left out.
    QPointer<QWidget> context(toastContext);
    ChatHandover handover;
    const ShareFileResult file = writeShareFile(document.bytes, document.fileName);
    if (!file.ok())
        diag(QStringLiteral("[Share] Chat file not written: ") + file.error);
    handover.path = file.path;

    const QString host = DeploymentSettings::current().chatHost;
    auto launcher = Platform::get<UrlLauncher>();
    if ((number.isEmpty() && !picker) || host.isEmpty() || !launcher) {
        handover.error = number.isEmpty() ? QStringLiteral("There is no phone number to chat with.")
                                          : QStringLiteral("No chat service is set up.");
        co_return handover;
    }
    handover.chatOpened = co_await launcher->launch(chatLink(host, number, text), LaunchMode::ExternalApplication);
    if (!handover.chatOpened) {
        handover.error = QStringLiteral("The chat could not be opened.");
        co_return handover;
    }
    // Reached only when the chat opened: both returns above set an error and show no toast, so the
    // caller has to report it.
    if (!handover.path.isEmpty()) {
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(handover.path).absolutePath());
        handover.revealed = co_await launcher->launch(folder, LaunchMode::ExternalApplication);
        if (auto clipboard = Platform::get<Clipboard>())
            handover.onClipboard = clipboard->setFiles({handover.path}, text);
    }
    if (context && context->isVisible())
        AppToast::info(chatAttachMessage(handover, context), context);
    co_return handover;
}

} // namespace

QCoro::Task<ChatHandover> handOverToChat(SharedDocument document, QString text, QString digits,
                                         QWidget *toastContext)
{
    // With picker false, an empty number ends in an error instead of opening the picker.
    return handOver(std::move(document), std::move(text), digitsOf(digits), false, toastContext);
}

QCoro::Task<ChatHandover> handOverToChatPicker(SharedDocument document, QString text, QWidget *toastContext)
{
    return handOver(std::move(document), std::move(text), QString(), true, toastContext);
}

// The file's name is enough when its folder was opened or the file is on the clipboard; otherwise
// the user gets the full path to look for. An empty path means that the file was never written.
QString chatAttachMessage(const ChatHandover &handover, const QObject *context)
{
    const QString name = QFileInfo(handover.path).fileName();
    if (handover.path.isEmpty())
        return appTrStatic(context, "chat_attach_missing");
    if (handover.revealed || handover.onClipboard)
        return fillPlaceholder(appTrStatic(context, "chat_attach_file"), u"{file}", name);
    return fillPlaceholder(appTrStatic(context, "chat_attach_path"), u"{path}", handover.path);
}

} // namespace vk
