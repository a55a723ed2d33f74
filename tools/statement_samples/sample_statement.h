#pragma once

#include "app/screens/statements/document/statement_document.h"

namespace vk::samples {

// A statement of `entries` made-up entries for a party named in the language,
// with the labels of the text table in that language for interface and message.
StatementDocumentInput sampleStatement(const QString &lang, int entries);

} // namespace vk::samples
