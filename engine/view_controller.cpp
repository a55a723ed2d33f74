/*
 * Checks and loads the app library, then builds the view and the engine that runs it. A step that
 * fails stores its reason, writes it to the debug output and returns the controller without engine
 * or view, so a caller tests those two and then reads the failure. Where libraries are ELF files,
 * the headers are compared with the file's size before the loader maps anything.
 */
#include "engine/view_controller.h"

#include "engine/application.h"
#include "platform/debug_output.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#ifdef __ELF__
#include <elf.h>
#include <link.h>

#include <cstring>
#endif

namespace vk::engine {

namespace {

#ifdef __ELF__
// The loader maps a library's segments straight from the file: a segment past the
// end of a cut-short file faults (SIGBUS) instead of failing the load. Answers why
// the file is not a complete shared library of this machine's kind, or nothing.
QString incompleteLibraryReason(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read: ") + file.errorString();
    const qint64 size = file.size();
    ElfW(Ehdr) header{};
    if (file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header)
        || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return QStringLiteral("not an ELF file, or cut off in its header");
    const unsigned char nativeClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
    // The entry size has to match as well, because the loop below reads the table as consecutive
    // native Phdr records.
    if (header.e_ident[EI_CLASS] != nativeClass || header.e_type != ET_DYN
        || header.e_phentsize != sizeof(ElfW(Phdr)))
        return QStringLiteral("not a shared library for this machine");
    // The table ends at its offset plus count times entry size: 9 entries of 56 bytes at offset 64
    // end at 568, so a 567-byte file is refused.
    const quint64 tableEnd = quint64(header.e_phoff) + quint64(header.e_phnum) * sizeof(ElfW(Phdr));
    if (header.e_phnum == 0 || tableEnd > quint64(size))
        return QStringLiteral("cut off in its program headers");
    if (!file.seek(qint64(header.e_phoff)))
        return QStringLiteral("cut off in its program headers");
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        if (file.read(reinterpret_cast<char *>(&segment), sizeof segment) != qint64(sizeof segment))
            return QStringLiteral("cut off in its program headers");
        // Only bytes stored in the file count; p_memsz may be larger, since the loader fills the
        // rest with zeros. A segment at offset 4096 with 8192 file bytes needs a file of at least
        // 12288.
        if (segment.p_type == PT_LOAD && quint64(segment.p_offset) + quint64(segment.p_filesz) > quint64(size))
            return QStringLiteral("cut off: a loadable segment ends at byte ")
                   + QString::number(quint64(segment.p_offset) + quint64(segment.p_filesz))
                   + QStringLiteral(" of a ") + QString::number(size) + QStringLiteral("-byte file");
    }
    return {};
}
#else
// Without ELF headers to inspect no reason is given, and the load itself decides.
QString incompleteLibraryReason(const QString &)
{
    return {};
}
#endif
} // namespace

std::unique_ptr<ViewController> ViewController::create(int widthPixels, int heightPixels,
                                                       const Project &project)
{
    // Plain new, because make_unique cannot reach the private constructor.
    std::unique_ptr<ViewController> controller(new ViewController);
    const auto failure = [&controller](const QString &why) {
        controller->m_failure = why;
        writeDebugLine(QStringLiteral("[Engine] ") + why);
    };
    if (!ensureApplication()) {
        failure(QStringLiteral("The process has no application object that can show widgets."));
        return controller;
    }
    const QString path = resolveProjectPath(project.appLibraryPath);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        failure(QStringLiteral("App library not found: ") + path);
        return controller;
    }
    if (const QString why = incompleteLibraryReason(path); !why.isEmpty()) {
        failure(QStringLiteral("App library is not a complete shared library: ") + path + QStringLiteral(" (") + why
                + QLatin1Char(')'));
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
        // Destroying a QLibrary does not unload it, so this exit has to do it explicitly.
        library->unload();
        return controller;
    }

    auto *view = new View;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    // The size arrives in device pixels while widgets use logical ones: at a ratio of 1.5, 1920
    // becomes 1280. The lower bound of 1 keeps a zero or tiny request from making an empty view.
    view->resize(qMax(1, qRound(widthPixels / ratio)), qMax(1, qRound(heightPixels / ratio)));
    controller->m_view = view;
    controller->m_engine.reset(new Engine(project, view, std::move(library), entry));
    controller->m_engine->start();
    return controller;
}

ViewController::~ViewController()
{
    // The engine was handed the view, so it goes first. A parent widget may already have deleted
    // the view; the QPointer is then null and the delete does nothing.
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
    // Without a root view the request is dropped; setRootView asks for a frame itself once the app
    // sets one.
    if (m_view)
        m_view->requestFrame();
}

} // namespace vk::engine
