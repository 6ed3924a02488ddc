// cards.cpp: scoring a card against its target window.
#include "rules/cards.h"

#include <numeric>

namespace rules {

// Finds cards by name and scores them: one point for each axis whose range holds the position, so
// a full table reaches at most 24, the total that Game::won compares with.
std::optional<int> indexOf(std::string_view name)
{
    for (int i = 0; i < cardCount; ++i)
        if (cards[static_cast<std::size_t>(i)].name == name)
            return i;
    return std::nullopt;
}

PlacementRecord evaluate(const Card& card, int left, int top)
{
    // Panel1 at 376, 233 scores 1: its top range ends at 232.
    PlacementRecord record;
    if (card.targetLeft.contains(left))
        record.leftHit = 1;
    if (card.targetTop.contains(top))
        record.topHit = 1;
    record.score = record.leftHit + record.topHit;
    return record;
}

std::int32_t total(std::span<const PlacementRecord, cardCount> records)
{
    return std::accumulate(records.begin(), records.end(), std::int32_t{0},
                           [](std::int32_t sum, const PlacementRecord& r) { return sum + r.score; });
}

} // namespace rules
