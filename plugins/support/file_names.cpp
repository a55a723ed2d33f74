/*
 * Reduces an outside name to one plain file name.
 */
#include "plugins/support/file_names.h"

namespace vk::plugins {

QString lastNameComponent(const QString &name, const QString &fallback)
{
    QString base = name;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a slash lastIndexOf gives -1 and the whole name stays; "a\b/" leaves nothing and
    // takes the fallback.
    base = base.mid(base.lastIndexOf(QLatin1Char('/')) + 1);
    for (QChar &c : base)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return fallback;
    return base;
}

} // namespace vk::plugins
