// lesvorlane.cpp: start-up and shutdown.
#include "lesvorlane.h"

#include "Apropos.h"
#include "Unit2.h"
#include "les_vorlane.h"
#include "startup/messages.h"
#include "startup/session.h"
#include "platform/sound.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <exception>
#include <memory>

static void initResources()
{
    Q_INIT_RESOURCE(assets);
}

bool installToolkitFrench(QTranslator& translator)
{
    return translator.load(QLocale(QLocale::French, QLocale::France), "qtbase", "_",
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(&translator);
}

void createWindows(TApplication& application)
{
    initResources();
    // The finished shape's picture is checked beside the first two windows; a damaged one still
    // stops start-up when its window is built, before anything shows.
    Tpourgagne::preparePicture();
    application.CreateForm(Vorlane);
    application.CreateForm(Apropo);
    application.CreateForm(pourgagne);
}

int lesvorlane()
{
    startup::discardToolkitMessages();
    // Read while no thread runs: libpulse reads the environment on the audio thread.
    static startup::ToolkitArguments arguments(startup::chooseDisplayPlatform());
    // Sound starts beside the toolkit, so that the chime's device count does not wait for it.
    platform::startAudio();
    // Outlives the application, which it is installed in.
    QTranslator toolkitInFrench;
    // The toolkit gets none of the command line, so options such as -style change nothing.
    TApplication application(std::make_unique<QApplication>(arguments.argc(), arguments.argv()));
    // Lets Wayland shells match the window to its launcher and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VORLANE_APP_ID));
    installToolkitFrench(toolkitInFrench);

    try {
        createWindows(application);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lesvorlane: %s\n", error.what());
        return 1;
    }
    return application.Run();
}
