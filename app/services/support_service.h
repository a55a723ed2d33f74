#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>

namespace vk {

class ApiClient;
class PreferenceStore;

// The operator's support channels from the server's settings, with the last good set
// kept in the preference `support_contacts` for offline use.
class SupportService {
public:
    SupportService() = delete;

    // The five setting keys, in display order.
    static QStringList contactKeys();

    // Setting key to trimmed, non-empty value; never fails.
    static QCoro::Task<QMap<QString, QString>> loadContacts();
    static QCoro::Task<QMap<QString, QString>> loadContacts(ApiClient &api, PreferenceStore &preferences,
                                                            std::chrono::milliseconds limit);
};

} // namespace vk
