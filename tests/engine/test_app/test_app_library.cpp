// A small app library for the engine's tests. Its root view records what the app
// side saw at its entry point; with VK_TEST_APP_REPORT set it writes that to the
// named file once its window is on screen, then closes the window.
#include "platform/engine_host.h"
#include "platform/platform.h"
#include "platform/services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

#define VK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class ProbeView : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        setProperty("paints", paints);
    }

    void showEvent(QShowEvent *) override
    {
        const QString report = qEnvironmentVariable("VK_TEST_APP_REPORT");
        if (report.isEmpty() || !window()->isVisible() || m_reported)
            return;
        m_reported = true;
        QJsonObject out{
            {QStringLiteral("arguments"), QJsonArray::fromStringList(property("entryArguments").toStringList())},
            {QStringLiteral("interfaces"), QJsonArray::fromStringList(property("interfacesAtEntry").toStringList())},
            {QStringLiteral("windowTitle"), window()->windowTitle()},
            {QStringLiteral("preferenceBefore"), property("preferenceBefore").toLongLong()},
        };
        QSaveFile file(report);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(out).toJson());
            file.commit();
        }
        QTimer::singleShot(0, window(), [w = window()] { w->close(); });
    }

private:
    bool m_reported = false;
};

int g_runs = 0;

} // namespace

VK_TEST_EXPORT void vk_app_main()
{
    ++g_runs;
    auto host = vk::Platform::get<vk::EngineHost>();
    if (!host)
        return;
    auto *root = new ProbeView;
    root->setObjectName(QStringLiteral("testAppRoot"));
    root->setProperty("entryArguments", host->entrypointArguments());
    root->setProperty("interfacesAtEntry", vk::Platform::providedInterfaces());
    root->setProperty("assetFolder", host->assetFolder());
    // With VK_TEST_APP_PREFERENCE set, the first thing is a preference read and write
    // through the process's default store, as the app's first screen does.
    if (const QString key = qEnvironmentVariable("VK_TEST_APP_PREFERENCE"); !key.isEmpty()) {
        vk::PreferenceStore &prefs = vk::preferences();
        const qint64 before = prefs.getInt(key).value_or(0);
        prefs.setInt(key, before + 1);
        root->setProperty("preferenceBefore", before);
    }
    host->showRootView(root);
}

// Runs but shows nothing: no frame ever comes.
VK_TEST_EXPORT void vk_test_app_silent()
{
    ++g_runs;
}

VK_TEST_EXPORT void vk_test_app_throws()
{
    ++g_runs;
    throw std::runtime_error("entry point broke");
}

VK_TEST_EXPORT int vk_test_app_runs()
{
    return g_runs;
}
