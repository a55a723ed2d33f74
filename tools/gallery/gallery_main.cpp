// Draws every registered gallery page (see gallery_registry.h) in each interface
// language at each window size, as PNG files in the folder given (default
// "gallery"), so fonts, shaping, direction and clipping can be looked at.
#include "app/main/main_view.h"
#include "app/providers/app_lang.h"
#include "app/theme/app_fonts.h"
#include "app/widgets/app_toast.h"
#include "tools/gallery/shell_gallery.h"
#include "app/widgets/navigator.h"
#include "app/widgets/overlay_dialog.h"
#include "platform/memory_preference_store.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "tools/gallery/gallery_registry.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

using vk::gallery::Sample;

const Sample kSamples[] = {
    {QStringLiteral("en"), QStringLiteral("Rahim Traders"), QStringLiteral("+880 1711 000000")},
    {QStringLiteral("bn"), QStringLiteral("রহিম ট্রেডার্স"), QStringLiteral("+880 1711 000000")},
    {QStringLiteral("ar"), QStringLiteral("مؤسسة النور للتجارة"), QStringLiteral("+971 50 000 0000")},
    {QStringLiteral("hi"), QStringLiteral("शर्मा किराना स्टोर"), QStringLiteral("+91 98765 43210")},
};

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QImage grabWindow(QWidget &window)
{
    QImage image(window.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Every widget paints through this one painter: it runs in the window's direction,
    // as each widget's own painter on screen does (placeholders, combo box texts).
    QPainter painter(&image);
    painter.setLayoutDirection(window.layoutDirection());
    window.render(&painter);
    painter.end();
    return image;
}

// Takes the window back to the page as built: no toast, no dialog.
void reset(QWidget &window, vk::ToastHost &toasts)
{
    toasts.hideCurrent();
    while (vk::OverlayDialog *open = vk::OverlayDialog::topOpenIn(&window))
        open->dismiss();
    settle(10);
}

bool save(const QImage &image, const QString &path)
{
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

// One page, as built or in one state, in a main view of its own: the window the
// program shows, with the program's own set-up for the language.
QImage drawPage(const vk::gallery::Page &page, const Sample &sample, QSize size, const vk::gallery::State *state)
{
    vk::MainView window(vk::gallery::galleryScope());
    window.resize(size);
    window.toastHost()->setDuration(std::chrono::minutes(1));
    window.navigator()->push(page.build({sample, &window}));
    window.show();
    settle(50);
    if (state) {
        state->enter(&window);
        settle(50);
    }
    QImage image = grabWindow(window);
    reset(window, *window.toastHost());
    return image;
}

bool renderPage(const vk::gallery::Page &page, const Sample &sample, QSize size, const QString &folder)
{
    const QString suffix = QStringLiteral("_") + sample.code + QStringLiteral("_")
                           + QString::number(size.width()) + QStringLiteral("x")
                           + QString::number(size.height()) + QStringLiteral(".png");
    const QImage built = drawPage(page, sample, size, nullptr);
    bool ok = save(built, folder + QLatin1Char('/') + page.name + suffix);
    for (const vk::gallery::State &state : page.states) {
        const QString name = page.name + QLatin1Char('-') + state.name;
        const QImage image = drawPage(page, sample, size, &state);
        // A state that draws the page as built shows nothing of what its name says.
        if (image == built) {
            std::fprintf(stderr, "%s draws the page as built\n", qPrintable(name + suffix));
            ok = false;
        }
        ok = save(image, folder + QLatin1Char('/') + name + suffix) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // In memory only: it must not touch the user's preference file.
    vk::Platform::provide<vk::PreferenceStore>(std::make_shared<vk::MemoryPreferenceStore>());
    // The process-wide holder, as the screens find it before they join a window.
    vk::AppLang &lang = vk::AppLang::instance();
    vk::AppFonts::ensureLoaded();

    bool ok = true;
    for (const Sample &sample : kSamples) {
        // Every main view follows it with the program's set-up (applyViewSetup).
        [](vk::AppLang &l, QString c) -> QCoro::Task<> { co_await l.setLang(c); }(lang, sample.code);
        settle(10);
        for (const vk::gallery::Page &page : vk::gallery::pages())
            for (const QSize &size : vk::gallery::windowSizes())
                ok = renderPage(page, sample, size, folder) && ok;
    }
    return ok ? 0 : 1;
}
