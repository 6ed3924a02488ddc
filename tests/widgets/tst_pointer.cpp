// tst_pointer.cpp: what a screen reader finds under the pointer on the board (its mouse review
// asks the deepest accessible object at a point), and what a drop under a white corner tells.
#include "support/gamewindows.h"
#include "support/spoken.h"

#include "accessibility/accessibility.h"

#include <QAccessible>

#include <memory>

namespace {

// The deepest object at a board point, as the bridge descends from the main window.
QAccessibleInterface* deepestAt(const QPoint& boardPoint)
{
    const QPoint global = Vorlane->ui().Panel0->mapToGlobal(boardPoint);
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(Vorlane);
    while (QAccessibleInterface* child = found->childAt(global.x(), global.y()))
        found = child;
    return found;
}

QString nameAt(const QPoint& boardPoint)
{
    return deepestAt(boardPoint)->text(QAccessible::Name);
}

// What the total has told a screen reader since the last look.
QString totalSays()
{
    return spoken(Vorlane->ui().Label1).join(" | ");
}

bool showingFor(QWidget* widget)
{
    return !QAccessible::queryAccessibleInterface(widget)->state().invisible;
}

} // namespace

class TestPointer : public QObject {
    Q_OBJECT

    std::unique_ptr<GameFixture> game;
    Pointer pointer;

private slots:
    void initTestCase()
    {
        listenToAnnouncements();
        game = std::make_unique<GameFixture>();
        QVERIFY(GameWindows::showMain());
    }

    void cleanupTestCase()
    {
        game.reset();
        QAccessible::installUpdateHandler(nullptr);
    }
    void cleanup()
    {
        Vorlane->Redemarrer1Click();
        pointer.pause();
        totalSays();
    }

    // At start: the places are board points; a card's words are its whereabouts and score.
    void atStart_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("name");
        QTest::newRow("red 1") << QPoint(276, 260) << "Carte rouge 1, une case à gauche de la fleur, pas à sa place";
        QTest::newRow("maroon 2, in its row") << QPoint(204, 260)
                                              << "Carte marron 2, deux cases à gauche de la fleur, à moitié à sa place";
        QTest::newRow("maroon 4, off the cross") << QPoint(348, 44) << "Carte marron 4, trois cases au-dessus de la fleur, pas à sa place";
        QTest::newRow("the flower, not its picture") << QPoint(348, 260) << "la fleur, centre de la croix";
        QTest::newRow("red 2's empty place") << QPoint(348, 116) << "Place de la carte rouge 2, deux cases au-dessus de la fleur";
        QTest::newRow("maroon 4's empty place") << QPoint(636, 260) << "Place de la carte marron 4, quatre cases à droite de la fleur";
        QTest::newRow("upper-left corner") << QPoint(100, 100) << "Coin blanc, cache ce qu'on y pose";
        QTest::newRow("lower-right corner") << QPoint(600, 450) << "Coin blanc, cache ce qu'on y pose";
        QTest::newRow("left margin") << QPoint(10, 260) << "Hors de la croix";
        QTest::newRow("above maroon 4") << QPoint(348, 4) << "Hors de la croix";
    }

    void atStart()
    {
        QFETCH(QPoint, at);
        QFETCH(QString, name);
        QCOMPARE(nameAt(at), name);
    }

    // The words follow the card, and a card on a place covers it.
    void afterADrop()
    {
        TPanel* red2 = Vorlane->ui().Panel5;
        pointer.drag(red2, QPoint(312, 80));
        QCOMPARE(red2->pos(), QPoint(312, 80));
        QCOMPARE(nameAt({348, 116}), QString("Carte rouge 2, deux cases au-dessus de la fleur, à sa place"));
        // Where it was, blue 3's place is empty now.
        QCOMPARE(nameAt({132, 260}), QString("Place de la carte bleue 3, trois cases à gauche de la fleur"));
        QCOMPARE(QAccessible::queryAccessibleInterface(red2)->text(QAccessible::Name),
                 QString("Carte rouge 2, deux cases au-dessus de la fleur, à sa place"));
        Vorlane->Redemarrer1Click();
        QCOMPARE(nameAt({348, 116}), QString("Place de la carte rouge 2, deux cases au-dessus de la fleur"));
    }

    // Dropped wholly under a white corner, a card no longer shows for the reader either, and the
    // drop says so before the total; a drop where it shows again says the total alone.
    void hiddenUnderACorner()
    {
        TPanel* maroon2 = Vorlane->ui().Panel2;
        QVERIFY(showingFor(maroon2));
        pointer.drag(maroon2, QPoint(100, 100));
        QCOMPARE(maroon2->pos(), QPoint(100, 100));
        QVERIFY(!showingFor(maroon2));
        QCOMPARE(totalSays(), QString("Carte cachée. Total actuel : 0"));
        QCOMPARE(nameAt({136, 136}), QString("Coin blanc, cache ce qu'on y pose"));

        // Ten columns out of the corner it shows, and is found there.
        TPanel* maroon4 = Vorlane->ui().Panel11;
        pointer.pause();
        pointer.drag(maroon4, QPoint(250, 150));
        QCOMPARE(maroon4->pos(), QPoint(250, 150));
        QVERIFY(showingFor(maroon4));
        QCOMPARE(totalSays(), QString("Total actuel : 0"));
        QCOMPARE(nameAt({318, 180}).section(',', 0, 0), QString("Carte marron 4"));
        QCOMPARE(nameAt({300, 180}), QString("Coin blanc, cache ce qu'on y pose"));
    }
};

QTEST_MAIN(TestPointer)
#include "tst_pointer.moc"
