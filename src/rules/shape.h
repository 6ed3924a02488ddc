// shape.h: the solved cross told in words, for a player who cannot see its picture.
#pragma once

#include "rules/cards.h"

#include <span>
#include <string>

namespace rules {

// The solved cross in French (UTF-8), from the slots of a card table: each colour's arm,
// read from top to bottom or from left to right, the centre piece (the flower) where the
// arms cross. Empty when the slots make no cross: a colour whose cards lie neither on one
// column nor on one row through the crossing.
std::string describeSolvedCross(std::span<const Card> table = cards);

} // namespace rules
