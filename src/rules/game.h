// game.h: the state of one game and the rules that change it; the main window drives it.
#pragma once

#include "rules/cards.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace rules {

// Zero when made; only restart resets it. Nothing here knows of windows or sounds.
class Game {
public:
    // Scores the card at `card` (its place in the card table) from scratch at the given
    // position and stores the result in its record; no other card's record changes.
    void evaluate(std::size_t card, int left, int top);

    // Sets the current total to the sum of the stored scores, read afresh, and returns it.
    std::int32_t computeTotal();
    std::int32_t currentTotal() const { return m_currentTotal; }
    bool won() const { return m_currentTotal == winningTotal; }

    const PlacementRecord& placement(std::size_t card) const { return m_placement[card]; }

    // The stop-music button stores 1; restart stores 0.
    void stopMusic() { m_musicOff = 1; }
    std::int32_t musicOff() const { return m_musicOff; }
    bool melodyPlays() const { return melodyPlaysWith(m_musicOff); }
    // Only 1 silences: the cue compares with 1, not with 0.
    static constexpr bool melodyPlaysWith(std::int32_t musicOff) { return musicOff != 1; }

    // The total and every record to 0, then the music on again.
    void restart();

private:
    std::array<PlacementRecord, cardCount> m_placement{};
    std::int32_t m_currentTotal = 0;
    std::int32_t m_musicOff = 0;
};

} // namespace rules
