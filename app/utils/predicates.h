#pragma once

#include <QtGlobal>

#include <optional>

namespace vk {

// Answers false for any value: the "remove every earlier page" predicate and the
// platform test of features this desktop build does not have.
inline constexpr struct AlwaysFalse {
    template <class T>
    constexpr bool operator()(const T &) const noexcept
    {
        return false;
    }
} alwaysFalse{};

// Matches an item whose `id` equals the captured one; an item without id never matches.
inline auto idEquals(qint64 id)
{
    return [id](const auto &item) {
        if constexpr (requires { item.id.has_value(); })
            return item.id.has_value() && *item.id == id;
        else
            return item.id == id;
    };
}

} // namespace vk
