#pragma once

#include <QList>

#include <cstdint>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace vk {

// Reserves room for `count` items. A list of 100,000 entries takes tens of megabytes
// of fresh memory; touched page by page, the page faults cost more than filling it, so
// on Linux the room is asked to be backed by huge pages where the system allows it.
template <class T>
void reserveLarge(QList<T> &list, qsizetype count)
{
    list.reserve(count);
#ifdef Q_OS_LINUX
    constexpr std::uintptr_t huge = 2u << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(list.data());
    const std::uintptr_t end = begin + std::uintptr_t(count) * sizeof(T);
    const std::uintptr_t from = (begin + huge - 1) & ~(huge - 1);
    if (end > from + huge)
        madvise(reinterpret_cast<void *>(from), (end - from) & ~(huge - 1), MADV_HUGEPAGE);
#endif
}

} // namespace vk
