// startup_floor.cpp: the cheapest start-up of a Qt window the size of the game's, for comparison.
#include "firstpaint.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

// Under the map watcher the floor runs as a whole program and stays up until it is ended.
static bool stayUp = false;

static void watchWindow()
{
    if (stayUp)
        return;
    qApp->installEventFilter(new bench::FirstPaintWatcher([](QWidget* widget) {
        return widget->window()->objectName() == QLatin1String("floor");
    }));
}
Q_COREAPP_STARTUP_FUNCTION(watchWindow)

int main(int programArgc, char** programArgv)
{
    bench::mainStartedNs = bench::nowNs();
    stayUp = programArgc > 1 && QByteArrayView(programArgv[1]) == "--stay";
    int code = 0;
    {
        // As the game does: a fixed program name and no arguments for the toolkit.
        static int argc = 1;
        static char name[] = "floor";
        static char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        QMainWindow window;
        window.setObjectName(QStringLiteral("floor"));
        window.setCentralWidget(new QLabel(QStringLiteral("Vorlane")));
        window.resize(760, 700);
        window.show();
        code = QCoreApplication::exec();
    }
    bench::reportStartup();
    return code;
}
