// tst_session.cpp: the display platform the game asks Qt for, and how it finds Qt's plugins.
#include "startup/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using startup::displayPlatformFor;
using startup::hasPlatformPlugin;

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void serverBehindTheSocket();
    void mutterLibrary();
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
    QTest::addColumn<bool>("x11Display");
    QTest::addColumn<int>("mutter");
    QTest::addColumn<QByteArray>("compositor");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray none;
    const QByteArray xcb("xcb");
    const QByteArray wayland("wayland");
    QTest::newRow("wayland session, no plugin") << none << wayland << true << false << true << 0 << none << xcb;
    QTest::newRow("wayland session type alone") << none << wayland << false << false << false << 0 << none << xcb;
    QTest::newRow("wayland display alone") << none << none << true << false << false << 0 << none << xcb;
    QTest::newRow("plugin, not mutter") << none << wayland << true << true << true << 0 << none << none;
    QTest::newRow("x11 session") << none << QByteArray("x11") << false << false << true << 0 << none << none;
    QTest::newRow("no session at all") << none << none << false << false << false << 0 << none << none;
    QTest::newRow("user asked for wayland") << wayland << wayland << true << false << true << 0 << none << none;
    QTest::newRow("user asked for wayland on mutter 43") << wayland << wayland << true << true << true << 11 << none << none;
    QTest::newRow("user asked for offscreen") << QByteArray("offscreen") << wayland << true << false << true << 0 << none << none;
    // mutter 43 misplaces transient windows; its Xwayland places them as the game asks.
    QTest::newRow("mutter 43") << none << wayland << true << true << true << 11 << none << xcb;
    QTest::newRow("mutter 43, display alone") << none << none << true << true << true << 11 << none << xcb;
    QTest::newRow("mutter 43 without Xwayland") << none << wayland << true << true << false << 11 << none << none;
    QTest::newRow("mutter 48") << none << wayland << true << true << true << 16 << none << none;
    // KWin frames a Wayland window itself and never tells its size; its Xwayland does tell it.
    const QByteArray kwin("kwin_wayland");
    QTest::newRow("KWin") << none << wayland << true << true << true << 0 << kwin << xcb;
    QTest::newRow("KWin through its wrapper") << none << wayland << true << true << true << 0
                                              << QByteArray("kwin_wayland_wr") << xcb;
    QTest::newRow("KWin without Xwayland") << none << wayland << true << true << false << 0 << kwin << none;
    QTest::newRow("user asked for wayland on KWin") << wayland << wayland << true << true << true << 0 << kwin << none;
    QTest::newRow("a compositor named like KWin") << none << wayland << true << true << true << 0
                                                  << QByteArray("kwin_waylandish") << none;
}

void TestSession::choice()
{
    QFETCH(QByteArray, requested);
    QFETCH(QByteArray, session);
    QFETCH(bool, waylandDisplay);
    QFETCH(bool, plugin);
    QFETCH(bool, x11Display);
    QFETCH(int, mutter);
    QFETCH(QByteArray, compositor);
    QFETCH(QByteArray, expected);
    const startup::SessionFacts facts{requested, session, waylandDisplay, plugin, x11Display, mutter, compositor};
    QCOMPARE(displayPlatformFor(facts), expected);
}

// The compositor is the process that listens on the socket: here this test itself, by the
// socket's name in the runtime folder or by its whole path. Nothing listening, no process.
void TestSession::serverBehindTheSocket()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray runtime = dir.path().toLocal8Bit();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = runtime + "/wayland-test";
    QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    QCOMPARE(::listen(listener, 4), 0);

    const qint64 self = QCoreApplication::applicationPid();
    QCOMPARE(startup::waylandServer(runtime, "wayland-test"), self);
    QCOMPARE(startup::waylandServer(QByteArray(), path), self);
    QCOMPARE(startup::waylandServer(runtime, "wayland-none"), 0);
    QCOMPARE(startup::waylandServer(QByteArray(), "wayland-test"), 0);
    QCOMPARE(startup::waylandServer(runtime, QByteArray(200, 'w')), 0);
    ::close(listener);
    QCOMPARE(startup::waylandServer(runtime, "wayland-test"), 0);
}

// Lines as gnome-shell 43's and mutter 48's maps hold them; other libraries named alike do not count.
void TestSession::mutterLibrary()
{
    const QByteArray shell43 =
        "7f1c2a000000-7f1c2a0b4000 r--p 00000000 08:01 1311 /usr/lib/x86_64-linux-gnu/libmutter-11.so.0.0.0\n"
        "7f1c2a0b4000-7f1c2a2c1000 r-xp 000b4000 08:01 1311 /usr/lib/x86_64-linux-gnu/libmutter-11.so.0.0.0\n";
    QCOMPARE(startup::mutterLibraryIn(shell43), 11);
    QCOMPARE(startup::mutterLibraryIn("7f00-7f10 r-xp 0 08:01 9 /usr/lib/x86_64-linux-gnu/libmutter-16.so.0\n"), 16);
    QCOMPARE(startup::mutterLibraryIn("7f00-7f10 r-xp 0 08:01 9 /usr/lib/x86_64-linux-gnu/mutter-11/libmutter-cogl-11.so.0\n"
                                      "7f00-7f10 r-xp 0 08:01 9 /usr/lib/x86_64-linux-gnu/libkwin.so.5\n"),
             0);
    QCOMPARE(startup::mutterLibraryIn(QByteArray()), 0);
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
