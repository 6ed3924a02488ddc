// shape.cpp: the solved cross told in words.
#include "rules/shape.h"

#include <algorithm>
#include <map>
#include <vector>

namespace rules {

namespace {

// The value most slots share: the column's left and the rows' top meet at the centre piece.
int mostShared(std::span<const Card> table, int Point::*axis)
{
    // Counts how many slots have each coordinate and returns the commonest; on a tie the smallest
    // wins, since the map is ordered and the first largest is kept. The card table gives 312 for
    // left (the four red slots) and 224 for top (the other eight). The table must not be empty, or
    // the end iterator would be dereferenced.
    std::map<int, int> counts;
    for (const Card& card : table)
        ++counts[card.slot.*axis];
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// One arm: its cards in reading order, the flower where it passes the crossing.
std::string armText(std::vector<const Card*> arm, int Point::*along, int crossing, const char* noun,
                    const char* before, const char* after, const char* across)
{
    // The arm is a copy, so sorting leaves the caller's list alone. The two flags below need the
    // order: they look only at the first and last card.
    std::sort(arm.begin(), arm.end(), [along](const Card* a, const Card* b) { return a->slot.*along < b->slot.*along; });
    const bool hasBefore = arm.front()->slot.*along < crossing;
    const bool hasAfter = arm.back()->slot.*along > crossing;
    std::string numbers;
    bool flowerSaid = false;
    for (const Card* card : arm) {
        if (!numbers.empty())
            numbers += ", ";
        // The flower goes in once, before the first card past the crossing. Red has tops 80, 152,
        // 296 and 368 around 224, which reads "2, 1, la fleur, 3, 4".
        if (hasBefore && hasAfter && !flowerSaid && card->slot.*along > crossing) {
            numbers += "la fleur, ";
            flowerSaid = true;
        }
        numbers += std::to_string(card->number);
    }
    const std::string name = std::string(noun) + " " + std::string(colourWord(arm.front()->group));
    if (hasBefore && hasAfter)
        return "La " + name + " traverse la fleur, " + across + " : " + numbers + ".";
    if (hasBefore)
        return std::string(before) + ", la " + name + " : " + numbers + " vers la fleur.";
    return std::string(after) + ", la " + name + " : " + numbers + " vers l'extérieur.";
}

} // namespace

std::string describeSolvedCross(std::span<const Card> table)
{
    if (table.empty())
        return {};
    const int column = mostShared(table, &Point::left);
    const int row = mostShared(table, &Point::top);
    std::string text = "La croix terminée.";
    for (Group group : {Group::Red, Group::Blue, Group::Maroon}) {
        std::vector<const Card*> arm;
        for (const Card& card : table)
            if (card.group == group)
                arm.push_back(&card);
        // A colour without cards would pass both axis tests below, and armText would then read the
        // front of an empty list.
        if (arm.empty())
            continue;
        const auto on = [&](int Point::*axis, int value) {
            return std::all_of(arm.begin(), arm.end(), [&](const Card* c) { return c->slot.*axis == value; });
        };
        std::string said;
        // One arm off both lines empties the whole answer, including arms already told.
        if (on(&Point::left, column))
            said = armText(arm, &Point::top, row, "colonne", "Au-dessus de la fleur", "Au-dessous de la fleur",
                           "de haut en bas");
        else if (on(&Point::top, row))
            said = armText(arm, &Point::left, column, "rangée", "À gauche de la fleur", "À droite de la fleur",
                           "de gauche à droite");
        else
            return {};
        text += ' ';
        text += said;
    }
    return text;
}

} // namespace rules
