// lesvorlane.cpp: start-up and shutdown.
#include "lesvorlane.h"

#include "Apropos.h"
#include "Unit2.h"
#include "les_vorlane.h"

#include <QApplication>

int lesvorlane()
{
    // The toolkit gets no arguments, so options such as -platform or -style change nothing.
    static int argc = 1;
    static char name[] = "lesvorlane";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(assets);

    TApplication application;
    application.CreateForm(Vorlane);
    application.CreateForm(Apropo);
    application.CreateForm(pourgagne);
    return application.Run();
}
