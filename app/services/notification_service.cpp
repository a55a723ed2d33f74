/*
 * Hands out one shared service object, built on first use, and writes a diagnostic line for a
 * background message it is given.
 */
#include "app/services/notification_service.h"

#include "app/utils/diagnostics.h"

namespace vk {

NotificationService &NotificationService::instance()
{
    static auto *service = new NotificationService;
    return *service;
}

void NotificationService::firebaseMessagingBackgroundHandler(const QString &messageId)
{
    diag(QStringLiteral("[FCM] Background message received: ") + messageId);
}

} // namespace vk
