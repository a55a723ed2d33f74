#pragma once

#include <QAnyStringView>
#include <QObject>
#include <QString>

namespace vk {

// How the interface language reaches app_tr without app_tr knowing its holder: the
// text of key for context (the holder provided above it, else the process-wide one),
// with subscriber, when given, subscribed to that holder's changes. The language
// holder hands its function in when the program loads it; until then every text is
// English and no view is told of a change.
using LanguageTexts = QString (*)(const QObject *context, QObject *subscriber, QAnyStringView key);
void setLanguageTexts(LanguageTexts texts);

} // namespace vk
