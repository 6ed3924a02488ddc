// session.h: which of Qt's display platforms the game starts on.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace startup {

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

// The choice above for this process, read from its environment, which it leaves as it is.
// Call before any thread starts: it reads the environment and Qt's plugin folders.
QByteArray chooseDisplayPlatform();

// The arguments the game builds for QApplication: its name, and "-platform" with the chosen
// platform when there is one. Qt takes the platform from there, and nothing the game chose
// reaches the programs it starts. Lives as long as the QApplication made from it.
class ToolkitArguments {
public:
    explicit ToolkitArguments(const QByteArray& platform);
    ToolkitArguments(const ToolkitArguments&) = delete;
    ToolkitArguments& operator=(const ToolkitArguments&) = delete;
    int& argc() { return argc_; }
    char** argv() { return pointers_.data(); }

private:
    QList<QByteArray> words_;
    QList<char*> pointers_;
    int argc_ = 0;
};

} // namespace startup
