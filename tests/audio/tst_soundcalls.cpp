// tst_soundcalls.cpp: FileExists on every kind of directory entry, and the sound calls reaching the installed output.
#include "platform/sound.h"
#include "support/recordingaudio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Checks which directory entries FileExists accepts, and that waveOutGetNumDevs and sndPlaySoundA
// go to the output installed last. Qt Test runs initTestCase first, which fills a temporary folder
// with files, folders, links and a fifo, then the test slots in declared order, with fileExists
// run once for each row of fileExists_data. The slots share that folder and the working directory
// of the process, so a slot that changes the directory puts it back at its end.
class TestSoundCalls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fileExists_data();
    void fileExists();
    void fileExistsLooksAgainEachTime();
    void bareNameFollowsTheWorkingDirectory();
    void callsReachTheInstalledOutput();

private:
    QTemporaryDir dir_;
    QString startDir_;
    std::string at(const char* name) const { return (dir_.path() + '/' + name).toStdString(); }
};

void TestSoundCalls::initTestCase()
{
    QVERIFY(dir_.isValid());
    startDir_ = QDir::currentPath();
    const QString d = dir_.path() + '/';
    QFile file(d + "ding.wav");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    QVERIFY(QFile(d + "empty.wav").open(QIODevice::WriteOnly));
    QVERIFY(QDir(d).mkdir("folder.wav"));
    QVERIFY(QDir(d).mkdir("sub"));
    QVERIFY(QFile::copy(d + "ding.wav", d + "sub/melodie.wav"));
    // The link targets are relative, so they resolve from the folder the link lies in, whatever
    // the working directory is.
    QCOMPARE(::symlink("ding.wav", at("link.wav").c_str()), 0);
    QCOMPARE(::symlink("link.wav", at("linklink.wav").c_str()), 0);
    QCOMPARE(::symlink("folder.wav", at("linkfolder.wav").c_str()), 0);
    // symlink() does not look at its target, so it returns 0 although gone.wav is never created.
    // For the same reason loop1.wav can point at loop2.wav before that exists.
    QCOMPARE(::symlink("gone.wav", at("broken.wav").c_str()), 0);
    QCOMPARE(::symlink("loop2.wav", at("loop1.wav").c_str()), 0);
    QCOMPARE(::symlink("loop1.wav", at("loop2.wav").c_str()), 0);
    // Opening a fifo for reading blocks until a writer comes, so a FileExists that opened the path
    // would hang on this entry.
    QCOMPARE(::mkfifo(at("fifo.wav").c_str(), 0600), 0);
}

void TestSoundCalls::cleanupTestCase()
{
    // A failed QVERIFY returns from its slot at once and skips the setCurrent at the slot's end,
    // so the directory is put back here as well.
    QDir::setCurrent(startDir_);
    platform::setAudioOutput(nullptr);
}

void TestSoundCalls::fileExists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::newRow("regular file") << "ding.wav" << true;
    QTest::newRow("empty regular file") << "empty.wav" << true;
    QTest::newRow("file in a subfolder") << "sub/melodie.wav" << true;
    QTest::newRow("folder") << "folder.wav" << false;
    QTest::newRow("folder with a trailing slash") << "sub/" << false;
    QTest::newRow("missing") << "melodie.wav" << false;
    QTest::newRow("missing folder on the way") << "nowhere/ding.wav" << false;
    QTest::newRow("file used as a folder") << "ding.wav/x" << false;
    QTest::newRow("symlink to a file") << "link.wav" << true;
    QTest::newRow("symlink to a symlink to a file") << "linklink.wav" << true;
    QTest::newRow("symlink to a folder") << "linkfolder.wav" << false;
    QTest::newRow("broken symlink") << "broken.wav" << false;
    QTest::newRow("symlink loop") << "loop1.wav" << false;
    QTest::newRow("fifo") << "fifo.wav" << false;
}

void TestSoundCalls::fileExists()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QCOMPARE(FileExists(at(qPrintable(name))), exists);
    QVERIFY(QDir::setCurrent(dir_.path()));
    // The same entry by its relative name must give the same answer as by its absolute path above.
    QCOMPARE(FileExists(name.toStdString()), exists);
    QVERIFY(QDir::setCurrent(startDir_));
}

void TestSoundCalls::fileExistsLooksAgainEachTime()
{
    const std::string path = at("later.wav");
    QVERIFY(!FileExists(path));
    QVERIFY(QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly));
    QVERIFY(FileExists(path));
    QVERIFY(QFile::remove(QString::fromStdString(path)));
    QVERIFY(!FileExists(path));
    QVERIFY(QDir(dir_.path()).mkdir("later.wav"));
    QVERIFY(!FileExists(path));
    QVERIFY(FileExists(at("ding.wav")));
    QVERIFY(!FileExists(""));
}

void TestSoundCalls::bareNameFollowsTheWorkingDirectory()
{
    QVERIFY(QDir::setCurrent(dir_.path()));
    QVERIFY(FileExists("ding.wav"));
    QVERIFY(!FileExists("melodie.wav"));
    QVERIFY(QDir::setCurrent(dir_.path() + "/sub"));
    QVERIFY(!FileExists("ding.wav"));
    QVERIFY(FileExists("melodie.wav"));
    QVERIFY(FileExists("../ding.wav"));
    QVERIFY(QDir::setCurrent(startDir_));
    // This holds only if the directory the test is started from has no melodie.wav of its own.
    QVERIFY(!FileExists("melodie.wav"));
}

void TestSoundCalls::callsReachTheInstalledOutput()
{
    RecordingAudio& first = RecordingAudio::install();
    QCOMPARE(&platform::audioOutput(), &first);
    QCOMPARE(waveOutGetNumDevs(), 1u);
    first.setDeviceCount(0);
    QCOMPARE(waveOutGetNumDevs(), 0u);
    // Both calls above must have reached the output; a count remembered from the first would leave
    // this at 1.
    QCOMPARE(first.deviceCountCalls(), 2);

    QCOMPARE(sndPlaySoundA("ding.wav", SND_ASYNC), 1);
    first.setPlayResult(false);
    QCOMPARE(sndPlaySoundA("melodie.wav", SND_ASYNC), 0);
    QCOMPARE(sndPlaySoundA(nullptr, SND_ASYNC), 0);
    // The name whose playing failed is still recorded, while the null name leaves no entry.
    QCOMPARE(first.played(), (std::vector<std::string>{"ding.wav", "melodie.wav"}));

    // A new output replaces the old one for every later call.
    RecordingAudio& second = RecordingAudio::install();
    // The result is 1 again because setPlayResult(false) was said to the first output only.
    QCOMPARE(sndPlaySoundA("ding.wav", SND_ASYNC), 1);
    QCOMPARE(second.played(), std::vector<std::string>{"ding.wav"});
    QCOMPARE(second.deviceCountCalls(), 0);
}

QTEST_GUILESS_MAIN(TestSoundCalls)
#include "tst_soundcalls.moc"
