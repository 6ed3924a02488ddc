// whereabouts.h: where things lie on the board, in the words a player who cannot see it hears
// under the pointer, from the card table and the scoring rule.
#pragma once

#include "rules/cards.h"

#include <array>
#include <string>

namespace rules {

// A rectangle of board pixels, both ends of each range included.
struct Area {
    Range x;
    Range y;
    constexpr bool contains(int px, int py) const { return x.contains(px) && y.contains(py); }
};

// The board, which shows nothing beyond its edges; the centre piece (the flower) and the four white corners, which lie above every card.
inline constexpr Area board{{0, 688}, {0, 512}};
inline constexpr Area flower{{312, 384}, {224, 296}};
inline constexpr std::array<Area, 4> whiteCorners{{
    {{24, 312}, {0, 224}},   // upper left
    {{384, 672}, {0, 224}},  // upper right
    {{24, 312}, {297, 512}}, // lower left
    {{384, 672}, {296, 512}} // lower right
}};
// The pitch of the grid the cards start on and belong to.
inline constexpr int gridPitch = 72;

// The board's pixels a card covers at a position.
constexpr Area cardArea(Point at)
{
    return {{at.left, at.left + cardSize - 1}, {at.top, at.top + cardSize - 1}};
}

// "Carte rouge 1": what the card is.
std::string cardName(const Card& card);

// The card's name, where it lies in whole places from the flower and whether it scores there,
// short: "Carte rouge 2, deux cases au-dessus de la fleur, à sa place".
std::string cardWhereabouts(const Card& card, Point at);

// Where a point lies in whole places from the flower: "deux cases au-dessus et une à gauche de
// la fleur", "sur la fleur"; a card between two counts as on the nearer.
std::string fromFlower(Point at);

// What an empty place of the cross says: "Place de la carte rouge 2, deux cases au-dessus de la fleur".
std::string placeOf(const Card& card);

// No pixel of the card shows: the white corners, the flower and the board's edges cover all of it.
bool hiddenAt(Point at);

} // namespace rules
