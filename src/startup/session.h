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

// What the choice of platform looks at, read from the environment before Qt starts.
struct SessionFacts {
    QByteArray requested;   // QT_QPA_PLATFORM
    QByteArray sessionType; // XDG_SESSION_TYPE
    bool waylandDisplay = false;
    bool waylandPlugin = false;
    bool x11Display = false; // DISPLAY: an Xwayland of the session
    int mutterLibrary = 0;   // N of the libmutter-N the compositor runs on, 0 when none or unknown
    QByteArray compositor;   // the compositor's program name (/proc/PID/comm), empty when unknown
};

// The platform to ask Qt for, or empty to leave the choice to Qt. On a Wayland session Qt
// tries its Wayland plugin first and, when that is not installed, says so on standard error
// before it falls back to X11; the game takes the X11 path (XWayland) itself then. It takes X11
// too, where the session has an Xwayland, on which the game places and sizes its windows itself:
// - on Debian 12's GNOME, whose mutter 43 (libmutter-11) opens a transient window in the
//   screen's top-left corner instead of over its parent;
// - on KDE's, whose KWin draws the frame of a Wayland window itself and never tells a client its
//   size: the main window came out 762 x 737 outside under KWin 6, not 760 x 700, while on X11
//   KWin tells the frame, as every X11 window manager does.
// mutter 48 and weston are left to Qt: mutter 48 opens transient windows over their parent, both
// let Qt draw the frame, so that it knows its margins (on GNOME, Qt's Adwaita frame counts its
// invisible shadow in them: README), and weston places X11 windows as freely as its own.
// A platform the user asked for (QT_QPA_PLATFORM) is always kept.
QByteArray displayPlatformFor(const SessionFacts& facts);

// The process behind the Wayland socket named by display (absolute, or in runtimeDir), by the
// socket's peer credentials; 0 when nothing answers or its process cannot be seen.
qint64 waylandServer(const QByteArray& runtimeDir, const QByteArray& display);

// N of the libmutter-N.so a process maps, from its /proc/PID/maps text; 0 when it maps none.
int mutterLibraryIn(const QByteArray& maps);

// True for KWin's Wayland compositor, by its program name as /proc/PID/comm gives it: kwin_wayland
// (as the tests start it), or the wrapper that a Plasma 6 session starts it through and that
// listens on the socket for it (its name cut to 15 characters; not seen running here).
bool isKWin(const QByteArray& comm);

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
