// startup_game.cpp: the game's own start-up, ended one loop turn after the main window first paints.
#include "firstpaint.h"
#include "les_vorlane.h"
#include "lesvorlane.h"

#include <QCoreApplication>

static void watchMainWindow()
{
    qApp->installEventFilter(new bench::FirstPaintWatcher([](QWidget* widget) {
        return Vorlane && (widget == Vorlane || Vorlane->isAncestorOf(widget));
    }));
}
Q_COREAPP_STARTUP_FUNCTION(watchMainWindow)

int main()
{
    bench::mainStartedNs = bench::nowNs();
    const int code = lesvorlane();
    bench::reportStartup();
    return code;
}
