#pragma once

#include <QList>

#include <algorithm>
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

// Maps [data, data + bytes) at once where the system can: on these virtual machines
// each first touch of a fresh page traps, which costs more than filling it.
inline void prefault(const void *data, std::size_t bytes)
{
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t page = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t end = (begin + bytes) & ~(page - 1);
    // Older kernels refuse it; the pages then come one by one as before.
    if (end > from)
        madvise(reinterpret_cast<void *>(from), end - from, MADV_POPULATE_WRITE);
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

// An empty list with room for `count` items and free room for `room` more at each end,
// its items' part advised and mapped as above: a first insertNearerEnd near either end
// then moves none of them into fresh memory, and building it moves nothing afterwards
// (makeFrontRoom would move every item once more).
template <class T>
QList<T> largeListWithRoom(qsizetype count, qsizetype room)
{
    if (count + room <= 0)
        return {};
    QList<T> list;
    list.reserve(count + 2 * room);
    // The list's storage, still empty: advised and mapped before anything is written.
    const T *data = list.constData();
    adviseHugePages(data, std::size_t(count + 2 * room) * sizeof(T));
    prefault(data, std::size_t(room + count) * sizeof(T));
    // Items erased from the front of a list leave their room there (its start moves
    // on instead of its items moving back). Copies of one item: a model's own default
    // draws a fresh uuid and stamp.
    list.resize(room + 1, T{});
    list.remove(0, room);
    list.removeLast();
    return list;
}

} // namespace vk

namespace vk {

// Puts `value` at `index` of a large list moving only the items between it and the
// nearer end: a list keeps free room at its front as well, so a new entry near the
// top of 100,000 costs as little as one at the bottom. The list must not be shared.
template <class T>
void insertNearerEnd(QList<T> &list, qsizetype index, T value)
{
    if (index < list.size() / 2) {
        list.prepend(std::move(value));
        std::rotate(list.begin(), list.begin() + 1, list.begin() + index + 1);
    } else {
        list.append(std::move(value));
        std::rotate(list.begin() + index, list.end() - 1, list.end());
    }
}

// Gives a large list free room at its front, if it has none, by moving it once: done
// where the list is built, a first insertNearerEnd near the front does not move 100,000
// items into fresh memory (page by page) on the thread that changes it.
template <class T>
void makeFrontRoom(QList<T> &list)
{
    if (list.isEmpty())
        return;
    T first = list.first();
    list.prepend(std::move(first));
    list.removeFirst();
}

// Takes the item at `index` out, moving only the items between it and the nearer end.
template <class T>
void removeNearerEnd(QList<T> &list, qsizetype index)
{
    if (index < list.size() / 2) {
        std::rotate(list.begin(), list.begin() + index, list.begin() + index + 1);
        list.removeFirst();
    } else {
        std::rotate(list.begin() + index, list.begin() + index + 1, list.end());
        list.removeLast();
    }
}

} // namespace vk
