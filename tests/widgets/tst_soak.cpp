// tst_soak.cpp: long random play; after every step the total must be what the cards' last
// evaluated positions give, and only the pressed card may have moved.
#include "support/gamewindows.h"

#include <QFile>
#include <QRandomGenerator>

#include <memory>
#include <optional>

namespace {

// Reads the second field of statm, the resident pages, and counts 4 KiB for each: 5000 pages give
// 20000. Where the file cannot be opened the answer is -1; with both readings at -1 the growth in
// randomPlay comes out as 0 and its check passes.
long residentKiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : -1;
}

} // namespace

// Plays the real windows and a small model side by side: the model holds where each card should
// lie and where it was last evaluated, and the two are compared after every step.
class TestSoak : public QObject {
    Q_OBJECT

    std::unique_ptr<GameFixture> game;
    std::unique_ptr<MessageBoxWatcher> boxes;

private slots:
    void initTestCase()
    {
        game = std::make_unique<GameFixture>();
        QVERIFY(GameWindows::showMain());
        boxes = std::make_unique<MessageBoxWatcher>();
    }

    void cleanupTestCase()
    {
        boxes.reset();
        game.reset();
    }

    void randomPlay()
    {
        // The fixed seed repeats the same play on each run of a build, so the step number in a
        // failure message can be reached again.
        QRandomGenerator random(20261220);
        Pointer pointer;
        const auto panels = Vorlane->cards();
        std::array<QPoint, rules::cardCount> where;
        // Empty until a card is pressed after a restart: a card that starts in its row or column
        // adds nothing to the expected total before then.
        std::array<std::optional<QPoint>, rules::cardCount> lastEvaluated;
        const auto restart = [&] {
            Vorlane->Redemarrer1Click();
            for (std::size_t i = 0; i < where.size(); ++i) {
                where[i] = {rules::cards[i].start.left, rules::cards[i].start.top};
                lastEvaluated[i].reset();
            }
        };
        restart();
        int drags = 0;
        // Whatever lies on top where the pointer goes down takes the press.
        const auto press = [&](QPoint from, QPoint to, Qt::MouseButton button) {
            // Looked up before the gesture, which may move the card away from this point. Outside
            // the board, or on a mask or the centre piece, no card is hit and the model stays as
            // it was.
            QWidget* under = Vorlane->ui().Panel0->rect().contains(from) ? Vorlane->ui().Panel0->childAt(from) : nullptr;
            const auto hit = std::find(panels.begin(), panels.end(), under);
            pointer.gesture({from, (from + to) / 2, to}, button);
            if (hit != panels.end()) {
                const auto i = static_cast<std::size_t>(hit - panels.begin());
                where[i] += to - from;
                // Also set when from equals to: a press without movement still evaluates the card.
                lastEvaluated[i] = where[i];
                ++drags;
            }
        };
        const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
        constexpr int steps = 10000;
        long residentAfterWarmUp = 0;

        for (int step = 0; step < steps; ++step) {
            if (step == 1000)
                residentAfterWarmUp = residentKiB();
            const int action = random.bounded(100);
            if (action < 2) {
                restart();
            } else {
                // Mostly somewhere on a card, else anywhere: beyond the board, on masks, on the centre piece.
                const QPoint from = random.bounded(3) != 0
                                        ? where[random.bounded(rules::cardCount)] + QPoint(random.bounded(73), random.bounded(73))
                                        : QPoint(random.bounded(-10, 700), random.bounded(-10, 524));
                // Of the 100 actions, 0 and 1 restart, 2 to 9 press without moving, and the rest
                // drag; 5 to 9 press twice.
                const QPoint to = action < 10 ? from : QPoint(random.bounded(-120, 800), random.bounded(-120, 630));
                const Qt::MouseButton button = buttons[random.bounded(3)];
                if (random.bounded(4) == 0)
                    pointer.pause();
                press(from, to, button);
                if (action >= 5 && action < 10) // a double click on the spot
                    press(to, to, button);
            }
            int expected = 0;
            for (std::size_t i = 0; i < where.size(); ++i) {
                if (panels[i]->pos() != where[i])
                    QFAIL(qPrintable(QString("step %1: %2 at %3,%4, expected %5,%6")
                                         .arg(step).arg(panels[i]->objectName())
                                         .arg(panels[i]->x()).arg(panels[i]->y()).arg(where[i].x()).arg(where[i].y())));
                if (lastEvaluated[i]) {
                    const rules::Card& c = rules::cards[i];
                    // Each comparison pair adds 0 or 1, bounds included: a card in its column
                    // range but outside its row range gives 1, in both 2.
                    expected += (c.targetLeft.low <= lastEvaluated[i]->x() && lastEvaluated[i]->x() <= c.targetLeft.high)
                              + (c.targetTop.low <= lastEvaluated[i]->y() && lastEvaluated[i]->y() <= c.targetTop.high);
                }
            }
            const int total = Vorlane->game().currentTotal();
            if (total != expected)
                QFAIL(qPrintable(QString("step %1: total %2, expected %3").arg(step).arg(total).arg(expected)));
        }
        // Covers the 9000 steps after the reading at step 1000, so memory taken during warm-up
        // does not count.
        const long growth = residentKiB() - residentAfterWarmUp;
        qInfo("%d steps, %d presses on cards, resident memory %ld KiB after warm-up, growth %ld KiB, %zu wins",
              steps, drags, residentAfterWarmUp, growth, boxes->seen().size());
#ifndef __SANITIZE_ADDRESS__ // which keeps freed memory aside, and checks for leaks itself
        QVERIFY2(growth < 4096, qPrintable(QString("grew by %1 KiB").arg(growth)));
#endif
    }
};

VORLANE_TEST_MAIN(TestSoak)
#include "tst_soak.moc"
