// messages.cpp: the toolkit's diagnostic messages go nowhere.
#include "startup/messages.h"

#include <QtGlobal>

namespace startup {

void discardToolkitMessages()
{
    // A fatal message still ends the program: Qt aborts once the handler returns.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

} // namespace startup
