#pragma once

#include <QThreadPool>

#include <tuple>
#include <utility>

namespace vk {

// Drops the given values on a pool thread: freeing a list of 100,000 records takes the
// UI thread tens of milliseconds. Values still shared elsewhere are freed by their last
// holder as usual.
template <class... Values>
void releaseElsewhere(Values &&...values)
{
    QThreadPool::globalInstance()->start(
        [held = std::make_tuple(std::forward<Values>(values)...)]() mutable { held = {}; });
}

} // namespace vk
