#pragma once

#include "platform/share_sheet.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QWidget;

namespace vk {

// Handing documents the program made (statements, reminder cards) to other
// programs. Every file goes to the private share folder first, written whole or
// not at all, under a name made by shareFileName.

struct ShareFileResult {
    QString path;  // where the file is, when written
    QString error; // why it is not, for the user
    bool ok() const { return error.isEmpty(); }
};

// Writes bytes atomically to the share folder under the last component of fileName.
ShareFileResult writeShareFile(const QByteArray &bytes, const QString &fileName);

// Removes the share folder's files last written before now - maxAge; answers how
// many went. Run once at start, so shared files do not pile up.
int removeStaleShareFiles(const QDateTime &now, std::chrono::seconds maxAge = std::chrono::hours(24));

// The number a chat is opened with: the phone's digits; a leading 0 is replaced by
// the digits of the currency's dial code when it has any ("0123-456", "+880" →
// "880123456").
QString chatNumber(const std::optional<QString> &phone, const QString &dialCode);

// The chat service's click-to-chat link: https://<host>/<digits>?text=<text>, the
// text encoded as a URI component. Without digits the service lets the user pick.
QUrl chatLink(const QString &host, const QString &digits, const QString &text);

struct SharedDocument {
    QByteArray bytes;
    QString fileName; // a name made by shareFileName
    QString mimeType;
};

// Writes the document and opens the share service with it and the text. A file that
// cannot be written ends as Failed with the reason.
QCoro::Task<ShareOutcome> shareDocument(SharedDocument document, QString text, QString subject = {});

struct ChatHandover {
    bool chatOpened = false; // the chat link went to another program
    bool revealed = false;   // the file's folder was shown
    bool onClipboard = false;
    QString path;            // the written file, "" when it could not be written
    QString error;           // why nothing was handed over
};

// Opens a chat with `digits` (the text in the link) and then shows the written
// document in its folder and puts it on the clipboard, since no chat program here
// takes a file directly. Nothing is opened without digits or a chat host.
// When the chat opened and `toastContext` is still shown, an info toast says to
// attach the file; nothing claims success when no chat opened.
QCoro::Task<ChatHandover> handOverToChat(SharedDocument document, QString text, QString digits,
                                         QWidget *toastContext);

// The same through the chat service's picker (a link without a number): the user
// chooses the chat.
QCoro::Task<ChatHandover> handOverToChatPicker(SharedDocument document, QString text, QWidget *toastContext);

// The info toast after a chat opened: where the file to attach is.
QString chatAttachMessage(const ChatHandover &handover, const QObject *context);

} // namespace vk
