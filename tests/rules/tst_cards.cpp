// tst_cards.cpp: the card table and the scoring rule, checked against how the game describes them.
#include "rules/cards.h"

#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

#include <array>
#include <map>
#include <set>
#include <string>

using namespace rules;

namespace {

// Every window is its slot +-8 on both axes, except these four bounds.
const std::map<std::string, std::pair<char, Range>> offCentre{
    {"Panel11", {'L', {592, 600}}},
    {"Panel4", {'T', {136, 160}}},
    {"Panel10", {'L', {304, 328}}},
    {"Panel8", {'L', {224, 248}}},
};

Range expectedWindow(const Card& card, char axis)
{
    const auto it = offCentre.find(std::string(card.name));
    if (it != offCentre.end() && it->second.first == axis)
        return it->second.second;
    const int slot = axis == 'L' ? card.slot.left : card.slot.top;
    return {slot - 8, slot + 8};
}

// The start positions as the game's description gives them (its restart table). Written out
// here on purpose: every other test and harness reads the starts from the card table, so only
// this copy can tell that a start in the table is wrong.
const std::map<std::string, Point> describedStarts{
    {"Panel1", {312, 152}}, {"Panel2", {168, 224}}, {"Panel3", {456, 224}},  {"Panel4", {240, 224}},
    {"Panel5", {96, 224}},  {"Panel7", {312, 368}}, {"Panel8", {312, 296}},  {"Panel9", {384, 224}},
    {"Panel10", {528, 224}}, {"Panel11", {312, 8}}, {"Panel12", {24, 224}}, {"Panel13", {312, 440}},
};

struct DescribedCard {
    QRect geometry;
    QString caption;
    std::array<int, 3> color{}; // red, green, blue
};

// The cards as the main window's description lays them out: geometry, caption and face colour.
std::map<std::string, DescribedCard> cardsInDescription(const QString& path)
{
    std::map<std::string, DescribedCard> found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    QXmlStreamReader xml(&file);
    std::string widget;
    QString property;
    QRect rect;
    std::array<int, 3> color{};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("widget")) {
                const QString n = xml.attributes().value("name").toString();
                widget = indexOf(n.toStdString()) ? n.toStdString() : std::string();
            } else if (name == QLatin1String("property")) {
                property = xml.attributes().value("name").toString();
            } else if (!widget.empty() && property == "geometry" && name == QLatin1String("rect")) {
                rect = QRect();
            } else if (!widget.empty() && property == "geometry") {
                const int v = xml.readElementText().toInt();
                if (name == QLatin1String("x")) rect.moveLeft(v);
                else if (name == QLatin1String("y")) rect.moveTop(v);
                else if (name == QLatin1String("width")) rect.setWidth(v);
                else if (name == QLatin1String("height")) found[widget].geometry = QRect(rect.topLeft(), QSize(rect.width(), v));
            } else if (!widget.empty() && property == "color" && name != QLatin1String("color")) {
                const int v = xml.readElementText().toInt();
                if (name == QLatin1String("red")) color[0] = v;
                else if (name == QLatin1String("green")) color[1] = v;
                else if (name == QLatin1String("blue")) found[widget].color = {color[0], color[1], v};
            } else if (!widget.empty() && property == "caption" && name == QLatin1String("string")) {
                found[widget].caption = xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("widget")) {
            widget.clear();
        }
    }
    return found;
}

bool overlaps(Range a, Range b)
{
    return a.low <= b.high && b.low <= a.high;
}

} // namespace

class TestCards : public QObject {
    Q_OBJECT

private slots:
    void windowsFollowTheirSlots()
    {
        for (const Card& card : cards) {
            const Range left = expectedWindow(card, 'L');
            const Range top = expectedWindow(card, 'T');
            QCOMPARE(card.targetLeft.low, left.low);
            QCOMPARE(card.targetLeft.high, left.high);
            QCOMPARE(card.targetTop.low, top.low);
            QCOMPARE(card.targetTop.high, top.high);
        }
    }

    void solvedCross()
    {
        // Row at top 224, left to right; column at left 312, top to bottom (0 = centre piece).
        const char* row[] = {"Panel13", "Panel12", "Panel9", "Panel8", nullptr, "Panel1", "Panel2", "Panel3", "Panel11"};
        const char* column[] = {"Panel5", "Panel4", nullptr, "Panel7", "Panel10"};
        for (int i = 0; i < 9; ++i) {
            if (!row[i])
                continue;
            const Card& card = cards[static_cast<std::size_t>(*indexOf(row[i]))];
            QCOMPARE(card.slot.left, 24 + 72 * i);
            QCOMPARE(card.slot.top, 224);
        }
        for (int j = 0; j < 5; ++j) {
            if (!column[j])
                continue;
            const Card& card = cards[static_cast<std::size_t>(*indexOf(column[j]))];
            QCOMPARE(card.slot.left, 312);
            QCOMPARE(card.slot.top, 80 + 72 * j);
        }
        for (const Card& card : cards)
            QCOMPARE(evaluate(card, card.slot.left, card.slot.top).score, 2);
    }

    void startsAsDescribed()
    {
        QCOMPARE(describedStarts.size(), cards.size());
        for (const Card& card : cards) {
            const Point start = describedStarts.at(std::string(card.name));
            QVERIFY2(card.start.left == start.left && card.start.top == start.top, card.name.data());
        }
    }

    // The window description must hold the card positions itself; it holds the table's.
    void descriptionAgreesWithTable()
    {
        const auto described = cardsInDescription(QStringLiteral(MAIN_WINDOW_UI));
        QCOMPARE(described.size(), cards.size());
        const std::map<Group, std::array<int, 3>> faces{
            {Group::Red, {255, 0, 0}}, {Group::Blue, {0, 0, 255}}, {Group::Maroon, {128, 0, 0}}};
        for (const Card& card : cards) {
            const DescribedCard& d = described.at(std::string(card.name));
            QCOMPARE(d.geometry, QRect(card.start.left, card.start.top, cardSize, cardSize));
            QCOMPARE(d.caption, QStringLiteral(" %1").arg(card.number));
            QVERIFY2(d.color == faces.at(card.group), card.name.data());
        }
    }

    // Rows made from the table under test cannot catch a wrong bound in it (the hand-written
    // rows below and windowsFollowTheirSlots do that); they pin the rule for every card: both
    // ends of a range count and the next value beyond either end does not.
    void windowEdges_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<char>("axis");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("hit");
        for (int i = 0; i < cardCount; ++i) {
            const Card& card = cards[static_cast<std::size_t>(i)];
            for (char axis : {'L', 'T'}) {
                const Range w = axis == 'L' ? card.targetLeft : card.targetTop;
                const std::pair<int, int> cases[] = {{w.low - 1, 0}, {w.low, 1}, {w.high, 1}, {w.high + 1, 0}};
                for (auto [value, hit] : cases)
                    QTest::addRow("%s %c=%d", card.name.data(), axis, value) << i << axis << value << hit;
            }
        }
        // The cases that a centred window would get wrong.
        QTest::addRow("Panel11 left 601") << *indexOf("Panel11") << 'L' << 601 << 0;
        QTest::addRow("Panel11 left 608") << *indexOf("Panel11") << 'L' << 608 << 0;
        QTest::addRow("Panel4 top 136") << *indexOf("Panel4") << 'T' << 136 << 1;
        QTest::addRow("Panel4 top 143") << *indexOf("Panel4") << 'T' << 143 << 1;
        QTest::addRow("Panel10 left 328") << *indexOf("Panel10") << 'L' << 328 << 1;
        QTest::addRow("Panel8 left 224") << *indexOf("Panel8") << 'L' << 224 << 1;
        QTest::addRow("Panel1 left 375") << *indexOf("Panel1") << 'L' << 375 << 0;
        QTest::addRow("Panel1 left 393") << *indexOf("Panel1") << 'L' << 393 << 0;
    }

    // Each axis scores on its own: the other axis is held inside, then outside, its window.
    void windowEdges()
    {
        QFETCH(int, card);
        QFETCH(char, axis);
        QFETCH(int, value);
        QFETCH(int, hit);
        const Card& c = cards[static_cast<std::size_t>(card)];
        const int otherInside = axis == 'L' ? c.slot.top : c.slot.left;
        const int otherOutside = axis == 'L' ? c.targetTop.high + 1 : c.targetLeft.low - 1;

        const PlacementRecord inside = axis == 'L' ? evaluate(c, value, otherInside) : evaluate(c, otherInside, value);
        QCOMPARE(axis == 'L' ? inside.leftHit : inside.topHit, hit);
        QCOMPARE(inside.score, hit + 1);

        const PlacementRecord outside = axis == 'L' ? evaluate(c, value, otherOutside) : evaluate(c, otherOutside, value);
        QCOMPARE(outside.score, hit);
    }

    void startLayout()
    {
        int inRow = 0;
        int inColumn = 0;
        int onAnotherSlot = 0;
        std::set<std::string> insideOneRange;
        for (const Card& card : cards) {
            QCOMPARE((card.start.left - 24) % 72, 0);
            QCOMPARE((card.start.top - 8) % 72, 0);
            inRow += card.start.top == 224;
            inColumn += card.start.left == 312;
            for (const Card& other : cards)
                onAnotherSlot += &other != &card && other.slot.left == card.start.left && other.slot.top == card.start.top;
            const PlacementRecord r = evaluate(card, card.start.left, card.start.top);
            QVERIFY2(r.score < 2, card.name.data());
            if (r.score == 1)
                insideOneRange.insert(std::string(card.name));
        }
        QCOMPARE(inRow, 7);
        QCOMPARE(inColumn, 5);
        QCOMPARE(onAnotherSlot, 10);
        QCOMPARE(insideOneRange, (std::set<std::string>{"Panel2", "Panel3", "Panel9", "Panel12", "Panel7"}));
    }

    // At most one card's window holds any position, so no drop can place two cards.
    void windowsNeverOverlap()
    {
        for (const Card& a : cards)
            for (const Card& b : cards)
                if (&a != &b)
                    QVERIFY2(!(overlaps(a.targetLeft, b.targetLeft) && overlaps(a.targetTop, b.targetTop)),
                             (std::string(a.name) + " / " + std::string(b.name)).c_str());
    }

    void totalIsTheSumOfScores()
    {
        std::array<PlacementRecord, cardCount> records{};
        QCOMPARE(total(records), 0);
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i] = evaluate(cards[i], cards[i].slot.left, cards[i].slot.top);
        QCOMPARE(total(records), winningTotal);
        records[3] = evaluate(cards[3], cards[3].slot.left, 0);
        QCOMPARE(total(records), winningTotal - 1);
    }

    void namesIdentifyCards()
    {
        QCOMPARE(indexOf("Panel1"), std::optional<int>(0));
        QCOMPARE(indexOf("Panel13"), std::optional<int>(11));
        QVERIFY(!indexOf("Panel6"));
        QVERIFY(!indexOf("Panelx"));
    }
};

QTEST_GUILESS_MAIN(TestCards)
#include "tst_cards.moc"
