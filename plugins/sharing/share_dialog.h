#pragma once

#include "plugins/sharing/desktop_actions.h"

#include <QDialog>

class QLabel;

namespace vk::plugins {

// Our share dialog for desktops that have no share sheet: open the files, show
// their folder, copy the files or the text, or write an e-mail. A step that worked
// closes the dialog as accepted; one that failed says so and keeps it open.
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    ShareDialog(QStringList paths, QString text, QString subject, DesktopActions actions,
                QWidget *parent = nullptr);

    bool openFiles();
    bool showInFolder();
    bool copyFiles();
    bool copyText();
    bool writeEmail();

    QString errorText() const;

private:
    void run(bool (ShareDialog::*step)());
    bool fail(const QString &why);

    QStringList m_paths;
    QString m_text;
    QString m_subject;
    DesktopActions m_actions;
    QLabel *m_error = nullptr;
};

} // namespace vk::plugins
