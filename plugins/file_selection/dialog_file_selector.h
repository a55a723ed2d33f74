#pragma once

#include "platform/file_selector.h"

#include <QPointer>
#include <QWidget>

namespace vk::plugins {

// File selection with Qt's file dialogs, over the window that holds `view`.
class DialogFileSelector : public FileSelector {
public:
    explicit DialogFileSelector(QWidget *view);

    QCoro::Task<std::optional<QString>> openFile(OpenFileRequest request) override;
    QCoro::Task<std::optional<QString>> saveFileLocation(SaveFileRequest request) override;

    // "Images (*.jpg *.JPG *.png *.PNG)": both letter cases, as names on disk have either.
    static QStringList nameFilters(const QList<FileTypeGroup> &types);

private:
    QWidget *window() const { return m_view ? m_view->window() : nullptr; }

    QPointer<QWidget> m_view;
};

} // namespace vk::plugins
