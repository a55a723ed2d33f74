#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace vk {

// One entry of a dialog's type filter: "Images" with {"jpg", "png", ...} (no dots).
struct FileTypeGroup {
    QString label;
    QStringList extensions;
};

struct OpenFileRequest {
    QString title;
    QList<FileTypeGroup> types;
    QString initialFolder;
};

struct SaveFileRequest {
    QString title;
    QString suggestedName;
    QList<FileTypeGroup> types;
    QString initialFolder;
};

// File selection through the system's dialogs. Each answers an absolute path, or
// none when the user closed the dialog without choosing.
class FileSelector {
public:
    static constexpr const char *kInterface = "vk.file_selection";
    virtual ~FileSelector() = default;
    virtual QCoro::Task<std::optional<QString>> openFile(OpenFileRequest request) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFileLocation(SaveFileRequest request) = 0;
};

} // namespace vk
