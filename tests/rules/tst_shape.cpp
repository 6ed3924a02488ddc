// tst_shape.cpp: the solved cross told in words, from the card table and from altered copies of it.
#include "rules/shape.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

using namespace rules;

namespace {

using Table = std::array<Card, cardCount>;

Card& card(Table& table, std::string_view name)
{
    return *std::find_if(table.begin(), table.end(), [name](const Card& c) { return c.name == name; });
}

// The cross mirrored left to right about the centre piece's column (left 312).
void mirror(Table& table)
{
    for (Card& c : table)
        c.slot.left = 2 * 312 - c.slot.left;
}

} // namespace

class TestShape : public QObject {
    Q_OBJECT

private slots:
    void describesTheGamesCross()
    {
        // Written out here: only an independent copy tells a wrong sentence.
        QCOMPARE(describeSolvedCross(),
                 std::string("La croix terminée. La colonne rouge traverse la fleur, de haut en bas : 2, 1, la fleur, 3, 4. "
                             "À gauche de la fleur, la rangée bleue : 4, 3, 2, 1 vers la fleur. "
                             "À droite de la fleur, la rangée marron : 1, 2, 3, 4 vers l'extérieur."));
    }

    // Each altered table changes the words as it changes the slots: the sentence is read from them.
    void followsTheSlots_data()
    {
        QTest::addColumn<std::function<void(Table&)>>("alter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("red 1 and red 2 swapped") << std::function<void(Table&)>([](Table& t) {
            std::swap(card(t, "Panel4").slot, card(t, "Panel5").slot);
        }) << QString("La colonne rouge traverse la fleur, de haut en bas : 1, 2, la fleur, 3, 4.");
        QTest::newRow("mirrored: blue on the right") << std::function<void(Table&)>(mirror)
                                                     << QString("À droite de la fleur, la rangée bleue : 1, 2, 3, 4 vers l'extérieur.");
        QTest::newRow("mirrored: maroon on the left") << std::function<void(Table&)>(mirror)
                                                      << QString("À gauche de la fleur, la rangée marron : 4, 3, 2, 1 vers la fleur.");
        QTest::newRow("red below the flower only") << std::function<void(Table&)>([](Table& t) {
            card(t, "Panel4").slot.top = 440;
            card(t, "Panel5").slot.top = 512;
        }) << QString("Au-dessous de la fleur, la colonne rouge : 3, 4, 1, 2 vers l'extérieur.");
        QTest::newRow("blue through the flower") << std::function<void(Table&)>([](Table& t) {
            card(t, "Panel8").slot.left = 384;
            card(t, "Panel9").slot.left = 456;
            card(t, "Panel1").slot.left = 240; // the maroon cards make room
            card(t, "Panel2").slot.left = 168;
        }) << QString("La rangée bleue traverse la fleur, de gauche à droite : 4, 3, la fleur, 1, 2.");
    }

    void followsTheSlots()
    {
        QFETCH(std::function<void(Table&)>, alter);
        QFETCH(QString, expected);
        Table table = cards;
        alter(table);
        const QString told = QString::fromStdString(describeSolvedCross(table));
        QVERIFY2(told.contains(expected), qPrintable(told));
    }

    // A colour off both arms makes no cross, and no sentence at all rather than a wrong one.
    void noCrossNoSentence()
    {
        Table table = cards;
        card(table, "Panel9").slot = {168, 152};
        QCOMPARE(describeSolvedCross(table), std::string());
        QCOMPARE(describeSolvedCross({}), std::string());
    }
};

QTEST_GUILESS_MAIN(TestShape)
#include "tst_shape.moc"
