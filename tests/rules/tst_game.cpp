// tst_game.cpp: scoring, the total, the music flag and restart on the game's state alone.
#include "rules/game.h"

#include <QTest>

using namespace rules;

namespace {

std::size_t at(const char* name)
{
    return static_cast<std::size_t>(*indexOf(name));
}

// Evaluates a card on its solved slot, moved by (dx, dy).
void place(Game& game, const char* name, int dx = 0, int dy = 0)
{
    const Card& card = cards[at(name)];
    game.evaluate(at(name), card.slot.left + dx, card.slot.top + dy);
}

void solve(Game& game)
{
    for (const Card& card : cards)
        place(game, card.name.data());
}

} // namespace

class TestGame : public QObject {
    Q_OBJECT

private slots:
    void startsAtZero()
    {
        const Game game;
        QCOMPARE(game.currentTotal(), 0);
        QCOMPARE(game.musicOff(), 0);
        QVERIFY(game.melodyPlays());
        for (std::size_t i = 0; i < cards.size(); ++i)
            QCOMPARE(game.placement(i).score, 0);
    }

    // Cards never evaluated count 0 wherever they lie: Panel2 where it starts is worth its
    // top hit, though four other cards also start inside one of their ranges.
    void onlyEvaluatedCardsCount()
    {
        Game game;
        const Card& panel2 = cards[at("Panel2")];
        game.evaluate(at("Panel2"), panel2.start.left, panel2.start.top);
        QCOMPARE(game.placement(at("Panel2")).topHit, 1);
        QCOMPARE(game.placement(at("Panel2")).leftHit, 0);
        QCOMPARE(game.computeTotal(), 1);
    }

    // The total is what computeTotal last found; evaluating alone does not change it.
    void totalIsAFreshSumOnlyWhenComputed()
    {
        Game game;
        place(game, "Panel1");
        QCOMPARE(game.currentTotal(), 0);
        QCOMPARE(game.computeTotal(), 2);
        place(game, "Panel1", 17, 0); // out of its left range, still in its top range
        QCOMPARE(game.currentTotal(), 2);
        QCOMPARE(game.computeTotal(), 1);
        place(game, "Panel1", 8, -8); // both ends of the ranges count
        QCOMPARE(game.computeTotal(), 2);
    }

    // Re-evaluating one card rewrites its record from scratch and leaves the others alone.
    void evaluationTouchesOnlyItsCard()
    {
        Game game;
        place(game, "Panel10");
        place(game, "Panel8", cards[at("Panel10")].slot.left - cards[at("Panel8")].slot.left,
              cards[at("Panel10")].slot.top - cards[at("Panel8")].slot.top); // onto Panel10's slot
        QCOMPARE(game.placement(at("Panel10")).score, 2);
        QCOMPARE(game.placement(at("Panel8")).score, 0);
        QCOMPARE(game.computeTotal(), 2);
    }

    void winAndAfter()
    {
        Game game;
        solve(game);
        QCOMPARE(game.computeTotal(), winningTotal);
        QVERIFY(game.won());
        place(game, "Panel2", 20, 0);
        QCOMPARE(game.computeTotal(), 23);
        QVERIFY(!game.won());
        place(game, "Panel2", 20, 20);
        QCOMPARE(game.computeTotal(), 22);
        place(game, "Panel2");
        QCOMPARE(game.computeTotal(), winningTotal);
        QVERIFY(game.won()); // again, as often as a total of 24 is computed
    }

    // Twelve cards each inside both ranges but one: never 24.
    void winNeedsEveryCard()
    {
        for (const Card& missing : cards) {
            Game game;
            for (const Card& card : cards)
                if (&card != &missing)
                    place(game, card.name.data());
            QCOMPARE(game.computeTotal(), winningTotal - 2);
            QVERIFY(!game.won());
        }
    }

    void musicFlag()
    {
        Game game;
        game.stopMusic();
        QCOMPARE(game.musicOff(), 1);
        QVERIFY(!game.melodyPlays());
        game.stopMusic(); // again: no change
        QCOMPARE(game.musicOff(), 1);
        game.restart();
        QCOMPARE(game.musicOff(), 0);
        QVERIFY(game.melodyPlays());
    }

    // Only a flag of exactly 1 silences the melody.
    void flagComparesWithOne_data()
    {
        QTest::addColumn<std::int32_t>("flag");
        QTest::addColumn<bool>("plays");
        QTest::newRow("0") << 0 << true;
        QTest::newRow("1") << 1 << false;
        QTest::newRow("2") << 2 << true;
        QTest::newRow("-1") << -1 << true;
    }

    void flagComparesWithOne()
    {
        QFETCH(std::int32_t, flag);
        QFETCH(bool, plays);
        QCOMPARE(Game::melodyPlaysWith(flag), plays);
    }

    // Restart clears the total, every record and the flag; only cards evaluated after it count.
    void restartAfterAWin()
    {
        Game game;
        solve(game);
        game.computeTotal();
        game.stopMusic();
        game.restart();
        QCOMPARE(game.currentTotal(), 0);
        QCOMPARE(game.musicOff(), 0);
        for (std::size_t i = 0; i < cards.size(); ++i) {
            QCOMPARE(game.placement(i).leftHit, 0);
            QCOMPARE(game.placement(i).topHit, 0);
            QCOMPARE(game.placement(i).score, 0);
        }
        place(game, "Panel9", 0, 76); // left hit only
        QCOMPARE(game.computeTotal(), 1);
    }
};

QTEST_GUILESS_MAIN(TestGame)
#include "tst_game.moc"
