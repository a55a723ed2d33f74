/*
 * Turns a share request into files on disk, shows the share dialog for them and translates its
 * answer into an outcome; also puts text and files on the clipboard. Preparing comes first because
 * the dialog works with paths, so bytes must be written before it can offer them. The dialog
 * copies files through the same fileListMimeData() as QtClipboard.
 */
#include "plugins/sharing/desktop_share_sheet.h"

#include "platform/services.h"
#include "platform/user_folders.h"
#include "plugins/sharing/share_dialog.h"
#include "plugins/support/dialog_wait.h"
#include "plugins/support/file_names.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QSaveFile>

namespace vk::plugins {

namespace {
ShareOutcome outcome(ShareStatus status, QString message = {})
{
    return {.status = status, .message = std::move(message)};
}

} // namespace

PreparedFiles prepareShareFiles(const QList<ShareFile> &files, const QString &folder)
{
    // Paths keep the request's order; the first failure ends the loop with error set, so callers
    // must test error before using paths.
    PreparedFiles prepared;
    for (const auto &file : files) {
        if (!file.path.isEmpty()) {
            if (!QFileInfo(file.path).isFile()) {
                prepared.error = QStringLiteral("File not found: ") + file.path;
                return prepared;
            }
            prepared.paths.append(QFileInfo(file.path).absoluteFilePath());
            continue;
        }
        if (folder.isEmpty()) {
            prepared.error = QStringLiteral("There is no private folder to put the file in.");
            return prepared;
        }
        const QString path = QDir(folder).filePath(lastNameComponent(file.name, QStringLiteral("shared_file")));
        QSaveFile out(path);
        // QSaveFile writes to a temporary file and commit() moves it into place, so the order
        // matters: a short write never replaces an existing file.
        if (!out.open(QIODevice::WriteOnly) || out.write(file.data) != file.data.size() || !out.commit()) {
            prepared.error = QStringLiteral("Could not write ") + path + QStringLiteral(": ") + out.errorString();
            return prepared;
        }
        prepared.paths.append(path);
    }
    return prepared;
}

DesktopShareSheet::DesktopShareSheet(QWidget *view, DesktopActions actions)
    : m_view(view), m_actions(std::move(actions))
{
}

QCoro::Task<ShareOutcome> DesktopShareSheet::share(ShareRequest request)
{
    // The folder is asked for only when some file has no path; sharing text or existing files
    // works without one.
    bool needsFolder = false;
    for (const auto &file : request.files)
        needsFolder = needsFolder || file.path.isEmpty();
    const auto prepared = prepareShareFiles(request.files, needsFolder ? shareFolder() : QString());
    if (!prepared.error.isEmpty())
        co_return outcome(ShareStatus::Failed, prepared.error);
    if (prepared.paths.isEmpty() && request.text.isEmpty())
        co_return outcome(ShareStatus::Failed, QStringLiteral("There is nothing to share."));

    auto *dialog = new ShareDialog(prepared.paths, request.text, request.subject, m_actions, window());
    // A destroyed dialog gives an empty result, which equals no value and so counts as Dismissed.
    const auto result = co_await openAndWait(dialog);
    co_return outcome(result == QDialog::Accepted ? ShareStatus::Success : ShareStatus::Dismissed);
}

bool QtClipboard::setText(const QString &text)
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

QMimeData *fileListMimeData(const QStringList &paths, const QString &text)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    QByteArray fileManagerList("copy");
    for (const auto &path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        urls.append(url);
        fileManagerList += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), fileManagerList);
    data->setText(text);
    return data;
}

bool QtClipboard::setFiles(const QStringList &paths, const QString &text)
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard || paths.isEmpty())
        return false;
    // The clipboard takes ownership of the new data; both checks come before it is built.
    clipboard->setMimeData(fileListMimeData(paths, text));
    return true;
}

std::optional<QString> QtClipboard::text() const
{
    auto *clipboard = QGuiApplication::clipboard();
    // No value means there is no clipboard; an empty clipboard still answers a string.
    if (!clipboard)
        return std::nullopt;
    return clipboard->text();
}

} // namespace vk::plugins
