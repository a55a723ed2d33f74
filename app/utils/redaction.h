#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace vk {

// Text that came from outside (a server's `failed` text, a reply, an error built from
// one) made fit for a diagnostic line or a status text: each of `secrets` is hidden in
// its raw, JSON-escaped and quote-doubled forms, and so is the value of any `password`
// field and any password verifier, whatever the text echoes them from.
QString redactSecrets(QString text, const QStringList &secrets = {});

// The same for every text of a server's answer, nested ones included; member names stay.
QJsonObject redactSecrets(const QJsonObject &object, const QStringList &secrets = {});

} // namespace vk
