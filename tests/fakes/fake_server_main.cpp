// Runs the fake server by itself, for trying the program against a local server.
#include "tests/fakes/fake_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

// Parses the command line into server options and a list of faults, starts the fake, and keeps it
// up until SIGINT or SIGTERM arrives. Faults are parsed before the server exists, so they wait in
// a list and are registered right after it is constructed. A deployment file, if asked for, is
// written once the server can tell its own addresses, and the request journal is written after the
// stop signal, while the server object is still alive. A bad command line ends with exit code 2, a
// failure at run time with 1.
int usage()
{
    std::fprintf(stderr,
                 "usage: vk_fake_server [--port N] [--db FILE] [--key KEY] [--write-deployment FILE]\n"
                 "                      [--base-deployment FILE] [--journal FILE] [--fault SPEC]...\n"
                 "  --port N                listen on 127.0.0.1:N (default: any free port)\n"
                 "  --db FILE               keep the server's rows in FILE (default: in memory)\n"
                 "  --key KEY               the API key the server accepts\n"
                 "  --write-deployment FILE write settings that point the program here;\n"
                 "                          start it with VK_DEPLOYMENT_SETTINGS=FILE\n"
                 "  --base-deployment FILE  take the other addresses from FILE (e.g. the\n"
                 "                          shipped data/deployment.json)\n"
                 "  --journal FILE          at the stop, write every request to FILE, one\n"
                 "                          JSON object a line (action, table, status, json)\n"
                 "  --fault SPEC            answer ACTION on TABLE (empty: any) with a fault:\n"
                 "                          ACTION:TABLE:failed:TEXT, ACTION:TABLE:status:CODE,\n"
                 "                          ACTION:TABLE:drop, SyncRows:TABLE:listed-not-stored:N,\n"
                 "                          ACTION:TABLE:delay:MS (then the normal answer)\n");
    return 2;
}

// One parsed --fault value, held until there is a server to add it to. An empty action or table
// matches any.
struct NamedFault {
    QString action;
    QString table;
    vk::test::FakeFault fault;
};

// Turns ACTION:TABLE:KIND[:ARG] into a fault, or nullopt when the text does not fit. Empty parts
// are kept by the split, so "backup::drop" gives the action "backup", an empty table and the kind
// "drop".
std::optional<NamedFault> parseFault(const QString &spec)
{
    const QStringList parts = spec.split(QLatin1Char(':'));
    if (parts.size() < 3)
        return std::nullopt;
    NamedFault f{parts[0], parts[1], {}};
    const QString kind = parts[2];
    // The rest is joined again because a failure text may hold colons itself:
    // "SyncRows:T:failed:Row 3: bad" splits into five parts, and the last two become "Row 3: bad"
    // again. With only three parts this is empty.
    const QString arg = parts.mid(3).join(QLatin1Char(':'));
    bool ok = true;
    if (kind == QLatin1String("failed") && !arg.isEmpty())
        f.fault = vk::test::FakeFault::failed(arg);
    else if (kind == QLatin1String("status"))
        f.fault = vk::test::FakeFault::httpStatus(arg.toInt(&ok));
    else if (kind == QLatin1String("drop") && arg.isEmpty())
        f.fault = vk::test::FakeFault::dropped();
    else if (kind == QLatin1String("listed-not-stored"))
        f.fault = vk::test::FakeFault::listedNotStored(arg.toInt(&ok));
    else if (kind == QLatin1String("delay"))
        f.fault = vk::test::FakeFault::delayed(std::chrono::milliseconds(arg.toInt(&ok)));
    else
        return std::nullopt;
    // Only the kinds that take a number can clear `ok`; toInt does so for an empty argument as
    // well as for one like "5x".
    if (!ok)
        return std::nullopt;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    vk::test::FakeServerOptions options;
    QString deploymentFile;
    QString baseDeploymentFile;
    QString journalFile;
    QList<NamedFault> faults;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option given last, without its value, matches no branch below and ends in the usage
        // text.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--port") && hasValue) {
            bool ok = false;
            options.port = args[++i].toInt(&ok);
            // Port 0 is refused here although the options use it for an ephemeral port; leaving
            // --port out is the way to get one.
            if (!ok || options.port <= 0 || options.port > 65535)
                return usage();
        } else if (a == QLatin1String("--db") && hasValue) {
            options.databasePath = args[++i];
        } else if (a == QLatin1String("--key") && hasValue) {
            options.apiKey = args[++i];
        } else if (a == QLatin1String("--write-deployment") && hasValue) {
            deploymentFile = args[++i];
        } else if (a == QLatin1String("--base-deployment") && hasValue) {
            baseDeploymentFile = args[++i];
        } else if (a == QLatin1String("--journal") && hasValue) {
            journalFile = args[++i];
        } else if (a == QLatin1String("--fault") && hasValue) {
            const auto fault = parseFault(args[++i]);
            if (!fault)
                return usage();
            faults.append(*fault);
        } else {
            return usage();
        }
    }

    // Block the stop signals before the server's threads start, then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of the thread that creates them, so this has to come before the
    // server is constructed. Otherwise a signal could be delivered to a listener thread and end
    // the process by default, before sigwait sees it and the journal is written.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        vk::test::FakeServer server(options);
        // The first matching fault with uses left applies, so the order on the command line
        // decides between overlapping ones.
        for (const NamedFault &f : faults)
            server.addFault(f.action, f.table, f.fault);
        if (!deploymentFile.isEmpty()) {
            vk::DeploymentSettings settings;
            if (!baseDeploymentFile.isEmpty()) {
                QString error;
                const auto base = vk::DeploymentSettings::load(baseDeploymentFile, &error);
                if (!base) {
                    std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(baseDeploymentFile), qPrintable(error));
                    return 1;
                }
                settings = *base;
            }
            // These three fields are set after the base settings are copied, so they replace the
            // base's values while its other addresses stay.
            const vk::DeploymentSettings here = server.deploymentSettings();
            settings.serverEndpoint = here.serverEndpoint;
            settings.apiKey = here.apiKey;
            settings.remoteConfigUrl = here.remoteConfigUrl;
            QFile file(deploymentFile);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(settings.toJson()) < 0) {
                std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(deploymentFile),
                             qPrintable(file.errorString()));
                return 1;
            }
        }
        std::printf("form API:      %s\nbackup script: %s\nremote config: %s\n",
                    qPrintable(server.formApiUrl()), qPrintable(server.backupUrl()),
                    qPrintable(server.remoteConfigUrl()));
        std::printf("Ctrl-C stops the server.\n");
        // Output to a pipe or file is buffered in full, and the next step blocks; without the
        // flush a script reading the addresses would not get them until the stop.
        std::fflush(stdout);
        int signal = 0;
        // The main thread sleeps here and runs no Qt event loop; requests are answered on the
        // listener's own threads.
        sigwait(&stopSignals, &signal);
        std::printf("%d requests served.\n", server.requestCount());
        if (!journalFile.isEmpty()) {
            QFile file(journalFile);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(journalFile));
                return 1;
            }
            for (const vk::test::JournalEntry &entry : server.journal()) {
                const QJsonObject line{{QStringLiteral("action"), entry.action},
                                       {QStringLiteral("table"), entry.table},
                                       {QStringLiteral("status"), entry.status},
                                       {QStringLiteral("json"), entry.request}};
                // Compact JSON has no line breaks of its own, so the added one keeps each request
                // on a single line. A status of 0 marks a request that was dropped or not yet
                // answered.
                file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
