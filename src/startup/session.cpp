// session.cpp: which of Qt's display platforms the game starts on.
#include "startup/session.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>

namespace startup {

namespace {
const QString platformPluginInterface = QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3");
}

QStringList platformPluginFolders()
{
    QStringList folders;
    const QString direct = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!direct.isEmpty())
        folders << direct;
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
            if (meta.value(QStringLiteral("IID")).toString() != platformPluginInterface)
                continue;
            const QJsonArray keys = meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
            for (const auto& each : keys) {
                if (each.toString().compare(key, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return false;
}

QByteArray displayPlatformFor(const QByteArray& requested, const QByteArray& sessionType,
                              bool waylandDisplay, bool waylandPlugin)
{
    if (!requested.isEmpty() || waylandPlugin)
        return {};
    if (sessionType == "wayland" || waylandDisplay)
        return QByteArrayLiteral("xcb");
    return {};
}

QByteArray chooseDisplayPlatform()
{
    const QByteArray requested = qgetenv("QT_QPA_PLATFORM");
    const QByteArray sessionType = qgetenv("XDG_SESSION_TYPE");
    const bool waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Only a Wayland session pays for looking at the plugins.
    if (!requested.isEmpty() || (sessionType != "wayland" && !waylandDisplay))
        return {};
    const bool waylandPlugin = hasPlatformPlugin(platformPluginFolders(), QStringLiteral("wayland"));
    return displayPlatformFor(requested, sessionType, waylandDisplay, waylandPlugin);
}

ToolkitArguments::ToolkitArguments(const QByteArray& platform)
{
    words_ << QByteArrayLiteral("lesvorlane");
    if (!platform.isEmpty())
        words_ << QByteArrayLiteral("-platform") << platform;
    for (QByteArray& word : words_)
        pointers_ << word.data();
    argc_ = int(words_.size());
    pointers_ << nullptr;
}

} // namespace startup
