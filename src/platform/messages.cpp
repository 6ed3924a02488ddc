// messages.cpp: the toolkit's diagnostic messages go nowhere.
#include "platform/messages.h"

#include <QtGlobal>

namespace platform {

void discardToolkitMessages()
{
    // A fatal message still ends the program: Qt aborts once the handler returns.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

} // namespace platform
