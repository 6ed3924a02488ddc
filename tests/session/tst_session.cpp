// tst_session.cpp: the display platform the game asks Qt for, and how it finds Qt's plugins.
#include "startup/session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using startup::displayPlatformFor;
using startup::hasPlatformPlugin;

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void findsPluginByKey();
    void foldersFollowTheEnvironment();
    void leavesUsersChoice();
    void toolkitArguments_data();
    void toolkitArguments();
};

void TestSession::choice_data()
{
    QTest::addColumn<QByteArray>("requested");
    QTest::addColumn<QByteArray>("session");
    QTest::addColumn<bool>("waylandDisplay");
    QTest::addColumn<bool>("plugin");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("wayland session, no plugin") << QByteArray() << QByteArray("wayland") << true << false << QByteArray("xcb");
    QTest::newRow("wayland session type alone") << QByteArray() << QByteArray("wayland") << false << false << QByteArray("xcb");
    QTest::newRow("wayland display alone") << QByteArray() << QByteArray() << true << false << QByteArray("xcb");
    QTest::newRow("wayland session with plugin") << QByteArray() << QByteArray("wayland") << true << true << QByteArray();
    QTest::newRow("x11 session") << QByteArray() << QByteArray("x11") << false << false << QByteArray();
    QTest::newRow("no session at all") << QByteArray() << QByteArray() << false << false << QByteArray();
    QTest::newRow("user asked for wayland") << QByteArray("wayland") << QByteArray("wayland") << true << false << QByteArray();
    QTest::newRow("user asked for offscreen") << QByteArray("offscreen") << QByteArray("wayland") << true << false << QByteArray();
}

void TestSession::choice()
{
    QFETCH(QByteArray, requested);
    QFETCH(QByteArray, session);
    QFETCH(bool, waylandDisplay);
    QFETCH(bool, plugin);
    QFETCH(QByteArray, expected);
    QCOMPARE(displayPlatformFor(requested, session, waylandDisplay, plugin), expected);
}

// A folder with a file that only looks like a plugin, a library that is not a platform plugin
// and one that is: found by its key in any case, never by its file name.
void TestSession::findsPluginByKey()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(QStringLiteral(FAKE_PLATFORM), dir.filePath(QStringLiteral("libqsomething.so"))));
    QFile junk(dir.filePath(QStringLiteral("libqwayland-generic.so")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();

    const QStringList folders{dir.path()};
    QVERIFY(hasPlatformPlugin(folders, QStringLiteral("wayland")));
    QVERIFY(!hasPlatformPlugin(folders, QStringLiteral("xcb")));
    QVERIFY(!hasPlatformPlugin({dir.filePath(QStringLiteral("missing"))}, QStringLiteral("wayland")));
    // Qt's own folder holds the offscreen plugin the other tests run on.
    QVERIFY(hasPlatformPlugin(startup::platformPluginFolders(), QStringLiteral("offscreen")));
}

void TestSession::foldersFollowTheEnvironment()
{
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/direct");
    qputenv("QT_PLUGIN_PATH", "/one:/two");
    const QStringList folders = startup::platformPluginFolders();
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    qunsetenv("QT_PLUGIN_PATH");
    QCOMPARE(folders.mid(0, 3), (QStringList{"/direct", "/one/platforms", "/two/platforms"}));
    QCOMPARE(folders.size(), 4);
}

// The whole choice on this process: a Wayland session whose only Wayland plugin is the fake one
// leaves the choice to Qt, one the user set is kept, and with the plugin folder empty (and none
// installed on this machine) the game takes X11. The environment is never changed.
void TestSession::leavesUsersChoice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("platforms")));
    QVERIFY(QFile::copy(QStringLiteral(FAKE_PLATFORM), dir.filePath(QStringLiteral("platforms/libfake.so"))));
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("WAYLAND_DISPLAY", "wayland-0");

    qputenv("QT_QPA_PLATFORM", "minimal");
    QCOMPARE(startup::chooseDisplayPlatform(), QByteArray());
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("minimal"));

    qunsetenv("QT_QPA_PLATFORM");
    qputenv("QT_PLUGIN_PATH", dir.path().toLocal8Bit());
    QCOMPARE(startup::chooseDisplayPlatform(), QByteArray());

    qunsetenv("QT_PLUGIN_PATH");
    if (hasPlatformPlugin(startup::platformPluginFolders(), QStringLiteral("wayland"))) {
        QSKIP("Qt's Wayland plugin is installed here");
    }
    QCOMPARE(startup::chooseDisplayPlatform(), QByteArray("xcb"));
    QVERIFY(!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
}

void TestSession::toolkitArguments_data()
{
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::newRow("Qt's own choice") << QByteArray() << QList<QByteArray>{"lesvorlane"};
    QTest::newRow("X11 asked for") << QByteArray("xcb") << QList<QByteArray>{"lesvorlane", "-platform", "xcb"};
}

void TestSession::toolkitArguments()
{
    QFETCH(QByteArray, platform);
    QFETCH(QList<QByteArray>, expected);
    startup::ToolkitArguments arguments(platform);
    QCOMPARE(arguments.argc(), int(expected.size()));
    QList<QByteArray> got;
    for (int i = 0; i < arguments.argc(); ++i)
        got << QByteArray(arguments.argv()[i]);
    QCOMPARE(got, expected);
    QCOMPARE(arguments.argv()[arguments.argc()], nullptr); // as main()'s argv ends
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
