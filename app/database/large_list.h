#pragma once

#include <QList>

#include <cstddef>
#include <cstdint>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace vk {

// Asks that [data, data + bytes) be backed by huge pages where the system allows it:
// tens of megabytes of fresh memory touched page by page cost more in page faults than
// filling them.
inline void adviseHugePages(const void *data, std::size_t bytes)
{
#ifdef Q_OS_LINUX
    constexpr std::uintptr_t huge = 2u << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t end = begin + bytes;
    const std::uintptr_t from = (begin + huge - 1) & ~(huge - 1);
    if (end > from + huge)
        madvise(reinterpret_cast<void *>(from), (end - from) & ~(huge - 1), MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Reserves room for `count` items of a large list, advised as above.
template <class List>
void reserveLarge(List &list, qsizetype count)
{
    list.reserve(count);
    adviseHugePages(list.data(), std::size_t(count) * sizeof(*list.data()));
}

} // namespace vk
