// session.cpp: which of Qt's display platforms the game starts on.
#include "startup/session.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QRegularExpression>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace startup {

namespace {
const QString platformPluginInterface = QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3");
}

QStringList platformPluginFolders()
{
    QStringList folders;
    // This folder is searched as it stands, while the roots below get "/platforms" added.
    const QString direct = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!direct.isEmpty())
        folders << direct;
    // An empty piece, as in "a::b", would otherwise become "/platforms" at the root of the file
    // system.
    QStringList roots = qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    roots << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString& root : roots)
        folders << root + QStringLiteral("/platforms");
    return folders;
}

bool hasPlatformPlugin(const QStringList& folders, const QString& key)
{
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            // Reads the plugin's metadata from the file without loading it, as Qt's own search does.
            const QJsonObject meta = QPluginLoader(dir.filePath(name)).metaData();
            // A library that is no Qt plugin has empty metadata, so its IID differs and it is
            // passed over here too.
            if (meta.value(QStringLiteral("IID")).toString() != platformPluginInterface)
                continue;
            const QJsonArray keys = meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
            for (const auto& each : keys) {
                // A plugin may list several keys; one match in any folder is enough.
                if (each.toString().compare(key, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return false;
}

QByteArray displayPlatformFor(const SessionFacts& facts)
{
    // The tests run in order and the first that fits decides, so a requested platform outranks
    // everything below.
    if (!facts.requested.isEmpty())
        return {};
    if (facts.sessionType != "wayland" && !facts.waylandDisplay)
        return {};
    if (!facts.waylandPlugin)
        return QByteArrayLiteral("xcb");
    // With mutterLibrary 11 and DISPLAY set the answer is "xcb"; without DISPLAY the same session
    // is left to Qt.
    if (facts.x11Display && (facts.mutterLibrary == 11 || isKWin(facts.compositor)))
        return QByteArrayLiteral("xcb");
    return {};
}

qint64 waylandServer(const QByteArray& runtimeDir, const QByteArray& display)
{
    // A relative "wayland-0" in "/run/user/1000" becomes "/run/user/1000/wayland-0".
    const QByteArray path = display.startsWith('/') ? display : runtimeDir + '/' + display;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is >= so that one byte stays free for the closing zero, which the zeroed
    // address already holds.
    if (display.isEmpty() || (runtimeDir.isEmpty() && !display.startsWith('/'))
        || size_t(path.size()) >= sizeof(address.sun_path))
        return 0;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return 0;
    ucred peer{};
    socklen_t length = sizeof(peer);
    // The credentials are asked for only once the connection stands. The result is kept in a flag
    // so that the socket is closed on either outcome.
    const bool known = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
                       && ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
    ::close(socket);
    return known ? peer.pid : 0;
}

int mutterLibraryIn(const QByteArray& maps)
{
    // Digits must follow "libmutter-" directly: "/libmutter-11.so.0" gives 11, while
    // "/libmutter-clutter-11.so.0" does not match.
    static const QRegularExpression library(QStringLiteral("/libmutter-(\\d+)\\.so"));
    const QRegularExpressionMatch found = library.match(QString::fromLatin1(maps));
    return found.hasMatch() ? found.captured(1).toInt() : 0;
}

bool isKWin(const QByteArray& comm)
{
    // The kernel ends comm with a newline, which would defeat the comparison.
    const QByteArray name = comm.trimmed();
    return name == "kwin_wayland" || name == "kwin_wayland_wr";
}

QByteArray chooseDisplayPlatform()
{
    // Facts that are not gathered keep their defaults, which displayPlatformFor takes as absent or
    // unknown.
    SessionFacts facts;
    facts.requested = qgetenv("QT_QPA_PLATFORM");
    facts.sessionType = qgetenv("XDG_SESSION_TYPE");
    const QByteArray waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    facts.waylandDisplay = !waylandDisplay.isEmpty();
    // Only a Wayland session pays for looking at the plugins and the compositor.
    if (!facts.requested.isEmpty() || (facts.sessionType != "wayland" && !facts.waylandDisplay))
        return {};
    facts.waylandPlugin = hasPlatformPlugin(platformPluginFolders(), QStringLiteral("wayland"));
    facts.x11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
    // Without the plugin, or without DISPLAY, the compositor cannot change the answer, so its
    // socket is not contacted.
    if (facts.waylandPlugin && facts.x11Display) {
        // Qt's own default socket name when the session names none.
        const qint64 server = waylandServer(qgetenv("XDG_RUNTIME_DIR"),
                                            facts.waylandDisplay ? waylandDisplay : QByteArrayLiteral("wayland-0"));
        // Server 0 only forms a path here; the test before open keeps it from being read. If maps
        // cannot be opened, mutterLibrary stays 0 and comm is still tried.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(server));
        if (server > 0 && maps.open(QIODevice::ReadOnly))
            facts.mutterLibrary = mutterLibraryIn(maps.readAll());
        QFile comm(QStringLiteral("/proc/%1/comm").arg(server));
        if (server > 0 && comm.open(QIODevice::ReadOnly))
            facts.compositor = comm.readAll().trimmed();
    }
    return displayPlatformFor(facts);
}

ToolkitArguments::ToolkitArguments(const QByteArray& platform)
{
    words_ << QByteArrayLiteral("lesvorlane");
    if (!platform.isEmpty())
        words_ << QByteArrayLiteral("-platform") << platform;
    // The pointers are taken only when the list is complete, since appending can move the words.
    // data() on a non-const word gives it a writable buffer of its own, which stays valid while
    // words_ is unchanged.
    for (QByteArray& word : words_)
        pointers_ << word.data();
    // Counted before the closing null pointer, as argv expects: "xcb" gives argc 3 and four
    // pointers, an empty platform 1 and two.
    argc_ = int(words_.size());
    pointers_ << nullptr;
}

} // namespace startup
