// session.h: which of Qt's display platforms the game starts on.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// Where Qt looks for platform plugins: QT_QPA_PLATFORM_PLUGIN_PATH, then the "platforms"
// folders under QT_PLUGIN_PATH and Qt's own plugin folder.
QStringList platformPluginFolders();

// True when one of the folders holds a Qt platform plugin that answers to key.
bool hasPlatformPlugin(const QStringList& folders, const QString& key);

// The platform to ask Qt for, or empty to leave the choice to Qt. On a Wayland session Qt
// tries its Wayland plugin first and, when that is not installed, says so on standard error
// before it falls back to X11; the game takes the X11 path (XWayland) itself then. A
// platform the user asked for (QT_QPA_PLATFORM) is always kept.
QByteArray displayPlatformFor(const QByteArray& requested, const QByteArray& sessionType,
                              bool waylandDisplay, bool waylandPlugin);

// Applies the choice above to this process's environment. Call before QApplication is made.
void chooseDisplayPlatform();

} // namespace platform
