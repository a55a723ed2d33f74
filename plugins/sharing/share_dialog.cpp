/*
 * Shows what is to be shared and offers the ways to pass it on. Each action button goes through
 * run(), which calls its step and accepts the dialog on true; steps report trouble through fail(),
 * which shows the reason and leaves the dialog open for another try. Desktop work goes through
 * m_actions, whose functions are called unchecked, so all three must be set.
 */
#include "plugins/sharing/share_dialog.h"

#include "plugins/sharing/desktop_share_sheet.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vk::plugins {

namespace {
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // File names and error texts could hold markup; without this QLabel would guess the format and
    // might render it.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QByteArray encodeComponent(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}
} // namespace

ShareDialog::ShareDialog(QStringList paths, QString text, QString subject, DesktopActions actions,
                         QWidget *parent)
    : QDialog(parent)
    , m_paths(std::move(paths))
    , m_text(std::move(text))
    , m_subject(std::move(subject))
    , m_actions(std::move(actions))
{
    setWindowTitle(m_subject.isEmpty() ? QStringLiteral("Share") : m_subject);
    auto *layout = new QVBoxLayout(this);
    for (const auto &path : m_paths)
        layout->addWidget(plainLabel(QFileInfo(path).fileName(), this));
    if (!m_text.isEmpty()) {
        auto *text = new QPlainTextEdit(m_text, this);
        text->setReadOnly(true);
        layout->addWidget(text);
    }
    m_error = plainLabel(QString(), this);
    m_error->setObjectName(QStringLiteral("shareError"));
    // The label stays hidden, taking no room, until fail() fills it.
    m_error->hide();
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    auto add = [&](const QString &name, const QString &caption, bool enabled, bool (ShareDialog::*step)()) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->setEnabled(enabled);
        // Buttons in a dialog are auto-default, so Enter could start an action; Close keeps that
        // role.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, step] { run(step); });
        buttons->addWidget(button);
    };
    // A button without its content is disabled; e-mail is offered even with neither files nor
    // text.
    const bool files = !m_paths.isEmpty();
    add(QStringLiteral("shareOpen"), QStringLiteral("Open"), files, &ShareDialog::openFiles);
    add(QStringLiteral("shareShowInFolder"), QStringLiteral("Show in folder"), files, &ShareDialog::showInFolder);
    add(QStringLiteral("shareCopyFile"), QStringLiteral("Copy file"), files, &ShareDialog::copyFiles);
    add(QStringLiteral("shareCopyText"), QStringLiteral("Copy text"), !m_text.isEmpty(), &ShareDialog::copyText);
    add(QStringLiteral("shareEmail"), QStringLiteral("Write an e-mail"), true, &ShareDialog::writeEmail);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("shareClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

void ShareDialog::run(bool (ShareDialog::*step)())
{
    if ((this->*step)())
        accept();
}

bool ShareDialog::fail(const QString &why)
{
    m_error->setText(why);
    m_error->show();
    // Always false, so a step can report and leave in one statement.
    return false;
}

QString ShareDialog::errorText() const
{
    return m_error->text();
}

bool ShareDialog::openFiles()
{
    // Stops at the first refusal; the files before it were already handed over.
    for (const auto &path : m_paths)
        if (!m_actions.openUrl(QUrl::fromLocalFile(path)))
            return fail(QStringLiteral("No program could open ") + QFileInfo(path).fileName() + QLatin1Char('.'));
    return !m_paths.isEmpty();
}

bool ShareDialog::showInFolder()
{
    if (m_paths.isEmpty())
        return false;
    // The first file's folder stands for all: /a/x.txt and /b/y.txt show /a.
    const QString folder = QFileInfo(m_paths.constFirst()).absolutePath();
    if (!m_actions.openUrl(QUrl::fromLocalFile(folder)))
        return fail(QStringLiteral("The folder could not be shown."));
    return true;
}

bool ShareDialog::copyFiles()
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard || m_paths.isEmpty())
        return fail(QStringLiteral("The clipboard is not available."));
    // The text form is the paths, one a line, for targets that take no files.
    clipboard->setMimeData(fileListMimeData(m_paths, m_paths.join(QLatin1Char('\n'))));
    return true;
}

bool ShareDialog::copyText()
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard || m_text.isEmpty())
        return fail(QStringLiteral("The clipboard is not available."));
    clipboard->setText(m_text);
    return true;
}

bool ShareDialog::writeEmail()
{
    // The desktop's mail helper can attach files; a mailto link carries text only.
    const QString helper = m_actions.findProgram(QStringLiteral("xdg-email"));
    if (!helper.isEmpty()) {
        // Each value is its own argument, so spaces and quotes need no escaping: subject "Hi" and
        // one file give --utf8 --subject Hi --attach /a/x.txt.
        QStringList arguments{QStringLiteral("--utf8")};
        if (!m_subject.isEmpty())
            arguments << QStringLiteral("--subject") << m_subject;
        if (!m_text.isEmpty())
            arguments << QStringLiteral("--body") << m_text;
        for (const auto &path : m_paths)
            arguments << QStringLiteral("--attach") << path;
        // A helper that does not start falls through to the link; true says only that it started,
        // not that mail was sent.
        if (m_actions.startProgram(helper, arguments))
            return true;
    }
    // Values are percent-encoded so they cannot start a new field: subject "Hi" with text "a&b"
    // gives mailto:?subject=Hi&body=a%26b.
    QByteArray link("mailto:?subject=");
    link += encodeComponent(m_subject);
    if (!m_text.isEmpty())
        link += "&body=" + encodeComponent(m_text);
    if (!m_actions.openUrl(QUrl::fromEncoded(link, QUrl::StrictMode)))
        return fail(QStringLiteral("No e-mail program could be started."));
    return true;
}

} // namespace vk::plugins
