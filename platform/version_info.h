#pragma once

#include <QString>

#include "platform/build_version.h"

namespace vk {

// What the running program says of itself; the Windows host reads its version resource.
class VersionInfo {
public:
    static constexpr const char *kInterface = "vk.version";
    virtual ~VersionInfo() = default;
    virtual QString productVersion() const = 0; // "1.9.0+9"
    virtual QString companyName() const = 0;
    virtual QString productName() const = 0;
};

class BuildVersionInfo : public VersionInfo {
public:
    QString productVersion() const override { return QStringLiteral(VK_BUILD_VERSION_TEXT); }
    QString companyName() const override { return QStringLiteral("VarnoKelto"); }
    QString productName() const override { return QStringLiteral("varno_kelto"); }
};

} // namespace vk
