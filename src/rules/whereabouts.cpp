// whereabouts.cpp: the board told in words, place by place.
#include "rules/whereabouts.h"

#include <cmath>
#include <cstdlib>

namespace rules {

namespace {

// Feminine, as "case" is.
std::string count(int n)
{
    static const char* const words[] = {"", "une", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf", "dix"};
    return n < 11 ? words[n] : std::to_string(n);
}

std::string places(int n)
{
    return count(n) + (n == 1 ? " case" : " cases");
}

// Whole places from the flower along one axis, a card between two counting as the nearer.
int placesFrom(int value, int flowerValue)
{
    return static_cast<int>(std::lround(static_cast<double>(value - flowerValue) / gridPitch));
}

} // namespace

std::string cardName(const Card& card)
{
    return "Carte " + std::string(colourWord(card.group)) + " " + std::to_string(card.number);
}

// "deux cases au-dessus et une à gauche de la fleur".
std::string fromFlower(Point at)
{
    const int across = placesFrom(at.left, flower.x.low);
    const int down = placesFrom(at.top, flower.y.low);
    if (across == 0 && down == 0)
        return "sur la fleur";
    std::string where;
    if (down != 0)
        where = places(std::abs(down)) + (down < 0 ? " au-dessus" : " au-dessous");
    if (across != 0) {
        const std::string side = across < 0 ? " à gauche" : " à droite";
        // The second count is understood in places: "deux cases au-dessus et une à gauche".
        where += down == 0 ? places(std::abs(across)) + side : " et " + count(std::abs(across)) + side;
    }
    return where + " de la fleur";
}

std::string cardWhereabouts(const Card& card, Point at)
{
    const int score = evaluate(card, at.left, at.top).score;
    const char* scoring = score == 2 ? "à sa place" : score == 1 ? "à moitié à sa place" : "pas à sa place";
    return cardName(card) + ", " + fromFlower(at) + ", " + scoring;
}

std::string placeOf(const Card& card)
{
    return "Place de la carte " + std::string(colourWord(card.group)) + " " + std::to_string(card.number) + ", " +
           fromFlower(card.slot);
}

bool hiddenAt(Point at)
{
    const Area card = cardArea(at);
    const auto covered = [](int x, int y) {
        if (!board.contains(x, y) || flower.contains(x, y))
            return true;
        for (const Area& corner : whiteCorners)
            if (corner.contains(x, y))
                return true;
        return false;
    };
    for (int y = card.y.low; y <= card.y.high; ++y)
        for (int x = card.x.low; x <= card.x.high; ++x)
            if (!covered(x, y))
                return false;
    return true;
}

} // namespace rules
