#include "engine/view_controller.h"

#include "engine/application.h"
#include "platform/debug_output.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace vk::engine {

namespace {
void failure(const QString &why)
{
    writeDebugLine(QStringLiteral("[Engine] ") + why);
}
} // namespace

std::unique_ptr<ViewController> ViewController::create(int widthPixels, int heightPixels,
                                                       const Project &project)
{
    std::unique_ptr<ViewController> controller(new ViewController);
    if (!ensureApplication()) {
        failure(QStringLiteral("The process has no application object that can show widgets."));
        return controller;
    }
    const QString path = resolveProjectPath(project.appLibraryPath);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        failure(QStringLiteral("App library not found: ") + path);
        return controller;
    }
    auto library = std::make_unique<QLibrary>(path);
    // Every symbol resolved now: a library missing one fails here, not on first call.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load()) {
        failure(QStringLiteral("App library cannot be loaded: ") + library->errorString());
        return controller;
    }
    const QByteArray entryName = project.entrypoint.isEmpty()
        ? QByteArray(kDefaultEntrypoint)
        : project.entrypoint.toUtf8();
    auto entry = reinterpret_cast<Engine::Entrypoint>(library->resolve(entryName.constData()));
    if (!entry) {
        failure(QStringLiteral("Entry point ") + QString::fromUtf8(entryName)
                + QStringLiteral(" not found in ") + path);
        library->unload();
        return controller;
    }

    auto *view = new View;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    view->resize(qMax(1, qRound(widthPixels / ratio)), qMax(1, qRound(heightPixels / ratio)));
    controller->m_view = view;
    controller->m_engine.reset(new Engine(project, view, std::move(library), entry));
    controller->m_engine->start();
    return controller;
}

ViewController::~ViewController()
{
    m_engine.reset();
    delete m_view.data();
}

std::optional<qintptr> ViewController::handleTopLevelWindowMessage(quintptr, quint32, quintptr,
                                                                   qintptr)
{
    return std::nullopt;
}

void ViewController::forceRedraw()
{
    if (m_view)
        m_view->requestFrame();
}

} // namespace vk::engine
