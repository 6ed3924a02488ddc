// cardtable.cpp: writes the game's card table as JSON, for the harnesses that are not C++.
#include "rules/cards.h"

#include <cstdio>

namespace {

const char* groupName(rules::Group group)
{
    switch (group) {
    case rules::Group::Red:
        return "red";
    case rules::Group::Blue:
        return "blue";
    case rules::Group::Maroon:
        return "maroon";
    }
    // Reached only for a value outside the three enumerators. With no default case, compilers that
    // check enum switches can warn when a new group lacks a name here.
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    // Exit status 2 means wrong usage; 1 means the output file could not be opened or closed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: cardtable OUTPUT.json\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "{\n  \"cardSize\": %d,\n  \"winningTotal\": %d,\n  \"cards\": [\n", rules::cardSize,
                 rules::winningTotal);
    for (std::size_t i = 0; i < rules::cards.size(); ++i) {
        const rules::Card& c = rules::cards[i];
        // The name is printed by pointer and length, so it need not end in a null; the precision
        // argument must be an int, hence the cast. JSON forbids a trailing comma, so with three
        // cards, i = 0 and 1 get one and i = 2 does not.
        std::fprintf(out,
                     "    {\"name\": \"%.*s\", \"group\": \"%s\", \"number\": %d, \"start\": [%d, %d], "
                     "\"targetLeft\": [%d, %d], \"targetTop\": [%d, %d], \"slot\": [%d, %d]}%s\n",
                     static_cast<int>(c.name.size()), c.name.data(), groupName(c.group), c.number, c.start.left,
                     c.start.top, c.targetLeft.low, c.targetLeft.high, c.targetTop.low, c.targetTop.high, c.slot.left,
                     c.slot.top, i + 1 < rules::cards.size() ? "," : "");
    }
    std::fprintf(out, "  ]\n}\n");
    // Buffered text may reach the disk only on closing, so a full disk can first show up in this
    // result.
    return std::fclose(out) == 0 ? 0 : 1;
}
