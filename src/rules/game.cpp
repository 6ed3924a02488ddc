// game.cpp: scoring, the total and restart on the game's state.
#include "rules/game.h"

namespace rules {

void Game::evaluate(std::size_t card, int left, int top)
{
    m_placement[card] = rules::evaluate(cards[card], left, top);
}

std::int32_t Game::computeTotal()
{
    m_currentTotal = total(m_placement);
    return m_currentTotal;
}

void Game::restart()
{
    m_currentTotal = 0;
    m_placement.fill({});
    m_musicOff = 0;
}

} // namespace rules
