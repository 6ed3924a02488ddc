// cards.h: the twelve cards, where they start, where they belong, and how a card is scored.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rules {

enum class Group { Red, Blue, Maroon };

struct Point {
    int left;
    int top;
};

// Both ends count.
struct Range {
    int low;
    int high;
    constexpr bool contains(int value) const { return low <= value && value <= high; }
};

struct Card {
    std::string_view name; // the component name, which identifies a card
    Group group;
    int number;
    Point start;
    Range targetLeft;
    Range targetTop;
    Point slot; // where the card lies in the solved cross
};

inline constexpr int cardSize = 73;
inline constexpr int cardCount = 12;
inline constexpr int winningTotal = 24;

// In this order restart puts the cards back. Four windows are off-centre on purpose:
// Panel4 and Panel8 reach 16 pixels towards the centre, Panel10 16 to the right,
// and Panel11 ends on its slot.
inline constexpr std::array<Card, cardCount> cards{{
    {"Panel1", Group::Maroon, 1, {312, 152}, {376, 392}, {216, 232}, {384, 224}},
    {"Panel2", Group::Maroon, 2, {168, 224}, {448, 464}, {216, 232}, {456, 224}},
    {"Panel3", Group::Maroon, 3, {456, 224}, {520, 536}, {216, 232}, {528, 224}},
    {"Panel4", Group::Red, 1, {240, 224}, {304, 320}, {136, 160}, {312, 152}},
    {"Panel5", Group::Red, 2, {96, 224}, {304, 320}, {72, 88}, {312, 80}},
    {"Panel7", Group::Red, 3, {312, 368}, {304, 320}, {288, 304}, {312, 296}},
    {"Panel8", Group::Blue, 1, {312, 296}, {224, 248}, {216, 232}, {240, 224}},
    {"Panel9", Group::Blue, 2, {384, 224}, {160, 176}, {216, 232}, {168, 224}},
    {"Panel10", Group::Red, 4, {528, 224}, {304, 328}, {360, 376}, {312, 368}},
    {"Panel11", Group::Maroon, 4, {312, 8}, {592, 600}, {216, 232}, {600, 224}},
    {"Panel12", Group::Blue, 3, {24, 224}, {88, 104}, {216, 232}, {96, 224}},
    {"Panel13", Group::Blue, 4, {312, 440}, {16, 32}, {216, 232}, {24, 224}},
}};

// The colour in French and in the feminine, as "carte", "colonne" and "rangée" want it.
constexpr std::string_view colourWord(Group group)
{
    switch (group) {
    case Group::Red:
        return "rouge";
    case Group::Blue:
        return "bleue";
    case Group::Maroon:
        return "marron";
    }
    return "";
}

// Where a card is in the table, by its component name.
std::optional<int> indexOf(std::string_view name);

// A card's score at its last evaluation.
struct PlacementRecord {
    std::int32_t leftHit = 0;
    std::int32_t topHit = 0;
    std::int32_t score = 0;
};

// Scores a card from scratch at the given position; each axis counts on its own.
PlacementRecord evaluate(const Card& card, int left, int top);

// The sum of the stored scores, never kept incrementally.
std::int32_t total(std::span<const PlacementRecord, cardCount> records);

} // namespace rules
