#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace vk {

class PreferenceStore;

// The business logo the user picked, kept as base64 text in the preference
// "custom_logo_base64". A failing store raises PreferenceError to the caller.
class CustomLogoStore {
public:
    static constexpr const char *kKey = "custom_logo_base64";

    // None when absent, empty or not valid padded base64.
    static QCoro::Task<std::optional<QByteArray>> loadBytes();
    static QCoro::Task<> saveBytes(QByteArray bytes);
    static QCoro::Task<> clear();

    // Strict standard base64 with its "=" padding; none for anything else.
    static std::optional<QByteArray> decode(const QString &text);

private:
    static PreferenceStore &store();
};

} // namespace vk
