// The support screen with every channel, and offline with its saved contacts.
#include "app/screens/support/support_screen.h"
#include "tools/gallery/gallery_registry.h"

namespace {

// Shows the support screen twice, online and offline, on canned sources that answer without
// touching the network.
QWidget *support(bool online)
{
    vk::SupportSources sources;
    // The flag is copied into the lambda, as the screen may ask after this function has returned.
    sources.isOnline = [online]() -> QCoro::Task<bool> { co_return online; };
    sources.loadContacts = []() -> QCoro::Task<QMap<QString, QString>> {
        // The keys are spelt with a single p; the spelling has to agree with whoever reads the
        // map.
        co_return QMap<QString, QString>{{"suport_phone", "+880 1711-000000"},
                                         {"suport_whatsapp", "+880 1711-000000"},
                                         {"suport_email", "help@example.com"},
                                         {"suport_facebook", "facebook.example/varnokelto"},
                                         {"suport_website", "https://example.com/support"}};
    };
    return new vk::SupportScreen(sources);
}

const vk::gallery::Registration online{{
    .name = QStringLiteral("support"),
    .build = [](const vk::gallery::PageContext &) { return support(true); },
}};
// Only the online answer differs: the same five contacts are handed out here too.
const vk::gallery::Registration offline{{
    .name = QStringLiteral("support_offline"),
    .build = [](const vk::gallery::PageContext &) { return support(false); },
}};

} // namespace
