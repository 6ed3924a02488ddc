// move_floor.cpp: the cheapest drag in Qt, a bare square following the mouse over an empty white board.
#include "firstpaint.h"
#include "movebench.h"

#include <QMouseEvent>

namespace {

// Fills itself with one flat colour and follows the mouse by keeping the press point as an offset,
// so a drag costs little beyond Qt's own event delivery and repainting.
class Square : public QWidget {
public:
    explicit Square(QWidget* parent) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::blue);
        setPalette(p);
        setGeometry(312, 8, 73, 73);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { m_grab = event->position().toPoint(); }
    // The event position is relative to the square, which itself moves, so it is mapped to the
    // board first: at (312, 8), grabbed at (36, 36), local (36, 37) gives (312, 9).
    void mouseMoveEvent(QMouseEvent* event) override { move(mapToParent(event->position().toPoint()) - m_grab); }

private:
    QPoint m_grab;
};

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = bench::modeFrom(argc, argv);
    // QApplication keeps references to these, so they must outlive it.
    static int qtArgc = 1;
    static char name[] = "floor";
    static char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    QWidget window;
    window.resize(760, 700);
    auto* board = new QWidget(&window);
    // The path's lowest corner, y 440, plus the square's 73 just reaches 513.
    board->setGeometry(24, 48, 689, 513);
    board->setAutoFillBackground(true);
    QPalette white = board->palette();
    white.setColor(QPalette::Window, Qt::white);
    board->setPalette(white);
    auto* square = new Square(board);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    bench::MoveBench(board, square, [square] { square->move(312, 8); }).run(mode);
    return 0;
}
