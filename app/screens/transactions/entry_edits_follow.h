#pragma once

#include "app/providers/ledger_provider.h"

#include <QList>

#include <algorithm>
#include <optional>
#include <vector>

namespace vk {

// Keeps one slot per entry of the ledger holder's list (what a screen's figures need of
// it) at the entry's index through the holder's edits. `leaving(i)` sees each slot that
// goes or is replaced before it changes; the answer lists the indexes that now hold an
// entry put in or replaced (their slots `blank`, to be read from the list), or nothing
// past a few edits, or when the edits do not fit the slots (then read the list whole).
template <class Slot, class Leaving>
std::optional<std::vector<qsizetype>> followEntryEdits(QList<Slot> &held, const QList<EntryEdit> &edits,
                                                       qsizetype listSize, const Slot &blank, Leaving leaving)
{
    // Past a few edits (a party's entries removed with it, a reload) one walk is cheaper.
    constexpr qsizetype kFollowed = 64;
    if (edits.size() > kFollowed)
        return std::nullopt;
    std::vector<qsizetype> fresh;
    for (const EntryEdit &edit : edits) {
        const qsizetype i = edit.index;
        if (i < 0 || i > held.size() || (edit.kind != EntryEdit::Insert && i == held.size()))
            return std::nullopt;
        switch (edit.kind) {
        case EntryEdit::Replace:
            leaving(i);
            held[i] = blank;
            if (std::find(fresh.begin(), fresh.end(), i) == fresh.end())
                fresh.push_back(i);
            break;
        case EntryEdit::Remove:
            leaving(i);
            held.remove(i);
            std::erase(fresh, i);
            for (qsizetype &at : fresh)
                if (at > i)
                    --at;
            break;
        case EntryEdit::Insert:
            held.insert(i, blank);
            for (qsizetype &at : fresh)
                if (at >= i)
                    ++at;
            fresh.push_back(i);
            break;
        }
    }
    if (held.size() != listSize)
        return std::nullopt;
    return fresh;
}

} // namespace vk
