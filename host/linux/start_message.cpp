/*
 * Shows an error box and blocks in the application's event loop until it is closed; without a GUI
 * application, or on the offscreen and minimal platforms, it returns at once.
 */
#include "host/linux/start_message.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace vk::host {

void showStartMessage(const QString &text)
{
    const QString platform = QGuiApplication::platformName();
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || platform == QLatin1String("offscreen")
        || platform == QLatin1String("minimal"))
        return;
    // Shown on the program's own event loop, which ends when the window closes.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Varno Kelto"), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("startMessage"));
    // Paths or loader errors that contain tags could otherwise be taken for rich text.
    box.setTextFormat(Qt::PlainText);
    QObject::connect(&box, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(0); });
    box.show();
    box.raise();
    box.activateWindow();
    QCoreApplication::exec();
}

} // namespace vk::host
