// tst_whereabouts.cpp: the words a card, a place and the board say under the pointer, and when a
// card is wholly hidden.
#include "rules/whereabouts.h"

#include <QTest>

#include <string>

using namespace rules;

// Checks the French words for a card and for its place, and the test for a wholly covered
// position, against hand-written expectations. cardWords and hidden take literal positions from
// their data tables, while the other two tests walk the card table for rules that hold for each
// card. A position is a card's left and top in pixels, with the flower at (312, 224) and one place
// every 72. Declaring the metatype lets std::string be a data column.
Q_DECLARE_METATYPE(std::string)

namespace {

const Card& card(std::string_view name)
{
    // The name must be in the card table, because the optional index is dereferenced unchecked.
    return cards[static_cast<std::size_t>(*indexOf(name))];
}

} // namespace

class TestWhereabouts : public QObject {
    Q_OBJECT

private slots:
    // Written out: only an independent copy tells a wrong count, side or score.
    void cardWords_data()
    {
        QTest::addColumn<std::string>("card");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<QString>("words");
        QTest::newRow("red 2 on its slot") << std::string("Panel5") << 312 << 80
                                           << "Carte rouge 2, deux cases au-dessus de la fleur, à sa place";
        QTest::newRow("red 1 at its start") << std::string("Panel4") << 240 << 224
                                            << "Carte rouge 1, une case à gauche de la fleur, pas à sa place";
        QTest::newRow("red 3 at its start, in its column")
            << std::string("Panel7") << 312 << 368 << "Carte rouge 3, deux cases au-dessous de la fleur, à moitié à sa place";
        QTest::newRow("maroon 4 at its start") << std::string("Panel11") << 312 << 8
                                               << "Carte marron 4, trois cases au-dessus de la fleur, pas à sa place";
        // The left window ends at 600, so 601 keeps only the top hit, yet (601 - 312) / 72 still
        // rounds to four places.
        QTest::newRow("maroon 4 one pixel past its window")
            << std::string("Panel11") << 601 << 224 << "Carte marron 4, quatre cases à droite de la fleur, à moitié à sa place";
        // Left 304 and top 136 are the low ends of both windows and still count; 88 px above the
        // flower rounds to one place.
        QTest::newRow("red 1 at the top end of its window")
            << std::string("Panel4") << 304 << 136 << "Carte rouge 1, une case au-dessus de la fleur, à sa place";
        QTest::newRow("blue 4 off both arms") << std::string("Panel13") << 168 << 80
                                              << "Carte bleue 4, deux cases au-dessus et deux à gauche de la fleur, pas à sa place";
        QTest::newRow("blue 1 one place down and right")
            << std::string("Panel8") << 384 << 296 << "Carte bleue 1, une case au-dessous et une à droite de la fleur, pas à sa place";
        QTest::newRow("maroon 1 on the flower") << std::string("Panel1") << 312 << 224
                                                << "Carte marron 1, sur la fleur, à moitié à sa place";
        // Between two places, the nearer: 107 px right is one place, 108 is two.
        QTest::newRow("maroon 2 nearer one place") << std::string("Panel2") << 419 << 224
                                                   << "Carte marron 2, une case à droite de la fleur, à moitié à sa place";
        // 108 px is exactly one and a half places, and the half goes to the farther one.
        QTest::newRow("maroon 2 nearer two places") << std::string("Panel2") << 420 << 224
                                                    << "Carte marron 2, deux cases à droite de la fleur, à moitié à sa place";
    }

    void cardWords()
    {
        QFETCH(std::string, card);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(QString, words);
        // The fetched string hides the function of the same name, hence the :: before card.
        QCOMPARE(QString::fromStdString(cardWhereabouts(::card(card), {left, top})), words);
    }

    // The scoring words follow the rule for every card: in place on its slot, never at its start
    // (no card starts inside both of its ranges).
    void everyCardOnItsSlotAndAtItsStart()
    {
        for (const Card& c : cards) {
            const QString onSlot = QString::fromStdString(cardWhereabouts(c, c.slot));
            const QString atStart = QString::fromStdString(cardWhereabouts(c, c.start));
            // The comma is part of the check: the half-placed and misplaced wordings also end in
            // "à sa place", but with no comma just before it.
            QVERIFY2(onSlot.startsWith(QString::fromStdString(cardName(c)) + ", ") && onSlot.endsWith(", à sa place"),
                     qPrintable(onSlot));
            QVERIFY2(!atStart.endsWith(", à sa place"), qPrintable(atStart));
        }
        // The place is told from the slot (312, 368), 144 px below the flower; the start (528,
        // 224) would give three to the right.
        QCOMPARE(QString::fromStdString(placeOf(card("Panel10"))), QString("Place de la carte rouge 4, deux cases au-dessous de la fleur"));
        QCOMPARE(QString::fromStdString(cardName(card("Panel9"))), QString("Carte bleue 2"));
    }

    void hidden_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("inside the upper-left corner") << 100 << 100 << true;
        // 240 is one place left of the flower's 312 and 152 one above its 224; a pixel further
        // either way and the card shows.
        QTest::newRow("upper-left corner's last column and row") << 240 << 152 << true;
        QTest::newRow("one pixel into the column") << 241 << 152 << false;
        QTest::newRow("one pixel into the row") << 240 << 153 << false;
        // On the left a card at top 296 still shows and 297 is the first hidden, while the lower
        // right corner already hides one at 296.
        QTest::newRow("lower left begins a row lower") << 24 << 297 << true;
        QTest::newRow("lower left, the row above it shows") << 24 << 296 << false;
        QTest::newRow("lower right begins at 296") << 600 << 296 << true;
        QTest::newRow("on the flower exactly") << 312 << 224 << true;
        QTest::newRow("one pixel right of the flower") << 313 << 224 << false;
        QTest::newRow("in the left margin") << -40 << 100 << false;
        QTest::newRow("in the right margin") << 680 << 100 << false;
        QTest::newRow("beyond the board") << 700 << 100 << true;
        QTest::newRow("between two corners, on their edges") << 312 << 0 << false;
    }

    void hidden()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(bool, hidden);
        QCOMPARE(hiddenAt({left, top}), hidden);
    }

    void noCardStartsOrBelongsHidden()
    {
        for (const Card& c : cards) {
            // Each start and slot lies in row 224 or column 312 but not on the flower's own
            // position, so neither a corner nor the flower covers it.
            QVERIFY2(!hiddenAt(c.start), c.name.data());
            QVERIFY2(!hiddenAt(c.slot), c.name.data());
        }
    }
};

QTEST_GUILESS_MAIN(TestWhereabouts)
#include "tst_whereabouts.moc"
