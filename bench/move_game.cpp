// move_game.cpp: a card of the game dragged through the window system, once the game's own start-up has shown it.
#include "ui_les_vorlane.h" // first: its setupUi names its parameter Vorlane

#include "firstpaint.h"
#include "les_vorlane.h"
#include "lesvorlane.h"
#include "movebench.h"

static std::string mode;

// The topmost card: every other card lies below it, the centre piece and the masks above.
static void benchAfterFirstFrame()
{
    qApp->installEventFilter(new bench::FirstPaintWatcher(
        [](QWidget* widget) { return Vorlane && (widget == Vorlane || Vorlane->isAncestorOf(widget)); },
        [] {},
        [] {
            bench::MoveBench(Vorlane->ui().Panel0, Vorlane->ui().Panel11, [] { Vorlane->Redemarrer1Click(); }).run(mode);
            QCoreApplication::quit();
        }));
}
Q_COREAPP_STARTUP_FUNCTION(benchAfterFirstFrame)

int main(int argc, char** argv)
{
    mode = bench::modeFrom(argc, argv);
    return lesvorlane();
}
