/*
 * Asks the user for a file to open or a place to save, using Qt dialogs that a coroutine awaits.
 * Both requests turn their type groups into name filters, wait for the dialog and answer a cleaned
 * path, or none when nothing was chosen. Saving only picks the location; no file is written here.
 */
#include "plugins/file_selection/dialog_file_selector.h"

#include "plugins/support/dialog_wait.h"
#include "plugins/support/file_names.h"

#include <QDir>
#include <QFileDialog>

namespace vk::plugins {

DialogFileSelector::DialogFileSelector(QWidget *view)
    : m_view(view)
{
}

QStringList DialogFileSelector::nameFilters(const QList<FileTypeGroup> &types)
{
    QStringList filters;
    for (const auto &group : types) {
        QStringList patterns;
        for (const auto &extension : group.extensions) {
            // Accepts "pdf" and ".pdf" alike; a lone "." ends up empty and is skipped.
            const QString plain = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
            if (plain.isEmpty())
                continue;
            patterns.append(QStringLiteral("*.") + plain.toLower());
            // An extension without letters, such as "001", has a single form and is listed once.
            if (plain.toUpper() != plain.toLower())
                patterns.append(QStringLiteral("*.") + plain.toUpper());
        }
        // A group without usable extensions is dropped. When no group remains, the callers set no
        // filter at all.
        if (!patterns.isEmpty())
            filters.append(group.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return filters;
}

QCoro::Task<std::optional<QString>> DialogFileSelector::openFile(OpenFileRequest request)
{
    // window() is null once the view is gone, and the dialog then opens without a parent.
    auto *dialog = new QFileDialog(window(), request.title, request.initialFolder);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (const auto filters = nameFilters(request.types); !filters.isEmpty())
        dialog->setNameFilters(filters);
    // The dialog can be destroyed with its parent window during the wait; the guard then turns
    // null instead of dangling.
    QPointer<QFileDialog> guard(dialog);
    const auto result = co_await openAndWait(dialog);
    if (!guard || result != QDialog::Accepted || guard->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return QDir::cleanPath(guard->selectedFiles().constFirst());
}

QCoro::Task<std::optional<QString>> DialogFileSelector::saveFileLocation(SaveFileRequest request)
{
    auto *dialog = new QFileDialog(window(), request.title, request.initialFolder);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (const auto filters = nameFilters(request.types); !filters.isEmpty())
        dialog->setNameFilters(filters);
    // The first extension of the first group is added when the user types a name without a suffix.
    if (!request.types.isEmpty() && !request.types.constFirst().extensions.isEmpty())
        dialog->setDefaultSuffix(request.types.constFirst().extensions.constFirst());
    // The folder is the user's choice (or the start folder), never the suggestion's.
    if (const QString name = lastNameComponent(request.suggestedName, {}); !name.isEmpty())
        dialog->selectFile(name);
    QPointer<QFileDialog> guard(dialog);
    const auto result = co_await openAndWait(dialog);
    if (!guard || result != QDialog::Accepted || guard->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return QDir::cleanPath(guard->selectedFiles().constFirst());
}

} // namespace vk::plugins
