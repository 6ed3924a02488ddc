// tst_watch.cpp: where the server's socket is looked for, and what the folder watch reports as
// the socket's and the device nodes' folders are made and filled; a temporary folder, no server.
#include "audio/watch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <string>

using audio::FolderWatch;

// Checks two things: a pure lookup, run over a table of settings, and a live watch, run through
// one scripted sequence of file operations. The lookup rows feed three strings to
// audio::serverSocket and compare the path it picks. The watch test keeps a single FolderWatch for
// its whole run, and each step builds on the files the earlier steps left, so its steps cannot be
// reordered or run alone.
class TestWatch : public QObject {
    Q_OBJECT
private slots:
    void serverSocket_data();
    void serverSocket();
    void reportsChanges();
};

void TestWatch::serverSocket_data()
{
    QTest::addColumn<QString>("pulseServer");
    QTest::addColumn<QString>("runtimePath");
    QTest::addColumn<QString>("xdgRuntime");
    QTest::addColumn<QString>("socket"); // empty: nothing to watch

    QTest::newRow("the session's runtime folder") << "" << "" << "/run/user/1000" << "/run/user/1000/pulse/native";
    // This folder gets "/native" straight after it, while the session's folder in the row above
    // gets "/pulse/native".
    QTest::newRow("PULSE_RUNTIME_PATH first") << "" << "/tmp/p" << "/run/user/1000" << "/tmp/p/native";
    QTest::newRow("PULSE_SERVER, a unix socket") << "unix:/srv/s" << "/tmp/p" << "/run/user/1000" << "/srv/s";
    QTest::newRow("PULSE_SERVER, a bare path") << "/srv/s" << "" << "" << "/srv/s";
    // The runtime folder is set here, yet the answer is still empty: a server that is no local
    // path must not fall back to the default socket.
    QTest::newRow("PULSE_SERVER, a host") << "tcp:sound.example:4713" << "" << "/run/user/1000" << "";
    // Refused as a whole, though its first entry alone is accepted two rows up.
    QTest::newRow("PULSE_SERVER, a list") << "unix:/srv/s tcp:h" << "" << "/run/user/1000" << "";
    QTest::newRow("PULSE_SERVER, a relative path") << "unix:s" << "" << "/run/user/1000" << "";
    QTest::newRow("no runtime folder") << "" << "" << "" << "";
}

void TestWatch::serverSocket()
{
    QFETCH(QString, pulseServer);
    QFETCH(QString, runtimePath);
    QFETCH(QString, xdgRuntime);
    QFETCH(QString, socket);
    const auto found = audio::serverSocket(qPrintable(pulseServer), qPrintable(runtimePath), qPrintable(xdgRuntime));
    // No result and an empty path both compare as empty, which is how the table marks nothing to
    // watch.
    QCOMPARE(QString::fromStdString(found.value_or("")), socket);
}

void TestWatch::reportsChanges()
{
    // Declared before the watch, so the folder is deleted only after the watch is destroyed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    auto touch = [](const QString& path) { QFile file(path); return file.open(QIODevice::WriteOnly); };
    // Neither folder exists yet: each is watched through its parent.
    FolderWatch watch((root + "/pulse/native").toStdString(), (root + "/snd").toStdString());
    QVERIFY(watch.fd() >= 0);
    QVERIFY(watch.watchesSocket());
    // With nothing changed yet, read() has to return None rather than wait for an event.
    QCOMPARE(watch.read(), unsigned(FolderWatch::None));

    // inotify queues an event as the call that made it returns: each is there to read at once.
    struct Case {
        const char* what;
        std::function<bool()> act;
        unsigned expected;
    };
    // Order matters: rmdir needs "snd" empty, so the node goes first, and the node after the
    // second mkdir shows that the new folder is watched too.
    const Case cases[] = {
        {"an unrelated file beside the folders", [&] { return touch(root + "/other"); }, FolderWatch::None},
        {"the socket's folder made", [&] { return QDir(root).mkdir("pulse"); }, FolderWatch::Socket},
        {"another file in the socket's folder", [&] { return touch(root + "/pulse/pid"); }, FolderWatch::None},
        {"the socket made", [&] { return touch(root + "/pulse/native"); }, FolderWatch::Socket},
        {"the socket removed", [&] { return QFile::remove(root + "/pulse/native"); }, FolderWatch::Socket},
        {"the device folder made", [&] { return QDir(root).mkdir("snd"); }, FolderWatch::Devices},
        {"a device node", [&] { return touch(root + "/snd/controlC0"); }, FolderWatch::Devices},
        {"a node gone", [&] { return QFile::remove(root + "/snd/controlC0"); }, FolderWatch::Devices},
        {"the device folder removed", [&] { return QDir(root).rmdir("snd"); }, FolderWatch::Devices},
        {"and made again: watched once more", [&] { return QDir(root).mkdir("snd"); }, FolderWatch::Devices},
        {"a node in it", [&] { return touch(root + "/snd/pcmC0D0p"); }, FolderWatch::Devices},
        {"the socket again, and a node", [&] { return touch(root + "/pulse/native") && touch(root + "/snd/x"); },
         FolderWatch::Socket | FolderWatch::Devices},
    };
    for (const Case& c : cases) {
        QVERIFY2(c.act(), c.what);
        // The mask must match exactly, so an event left unread by one step would fail the next.
        QVERIFY2(watch.read() == c.expected, c.what);
    }
}

QTEST_GUILESS_MAIN(TestWatch)
#include "tst_watch.moc"
