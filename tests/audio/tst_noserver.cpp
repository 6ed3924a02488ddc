// tst_noserver.cpp: the real audio output with no sound server, and with one that never answers.
#include "platform/sound.h"
#include "stderrcapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

class TestNoServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void countsAlsaCards_data();
    void countsAlsaCards();

private:

    QTemporaryDir dir_;
    StderrCapture stderr_;
    int hung_ = -1;
};

// ALSA's cards as the kernel lists them, counted apart from ALSA.
static unsigned cardsInDevSnd()
{
    unsigned cards = 0;
    for (int i = 0; i < 32; ++i)
        cards += QFile::exists(QString("/dev/snd/controlC%1").arg(i)) ? 1 : 0;
    return cards;
}

void TestNoServer::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(stderr_.start(dir_.path() + "/stderr.txt"));

    // A server that is stopped: its socket takes the connection, and nothing ever answers.
    hung_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(hung_ >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray where = QFile::encodeName(dir_.path() + "/hung");
    QVERIFY(where.size() < qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, where.constData(), std::size_t(where.size()));
    QCOMPARE(::bind(hung_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(hung_, 8), 0);
    // Nothing of the caller's session: no config to find a server in, none to start.
    qputenv("HOME", QFile::encodeName(dir_.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    qunsetenv("DISPLAY");
}

void TestNoServer::cleanupTestCase()
{
    platform::shutdownAudio();
    if (hung_ >= 0)
        ::close(hung_);
    const QByteArray printed = stderr_.stop();
    QVERIFY2(printed.isEmpty(), printed.constData());
}

void TestNoServer::countsAlsaCards_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("answers"); // whether ALSA's count is known by the first count
    QTest::newRow("no server") << "unix:" + dir_.path() + "/nothing-here" << true;
    QTest::newRow("a server that never answers") << "unix:" + dir_.path() + "/hung" << false;
}

void TestNoServer::countsAlsaCards()
{
    QFETCH(QString, server);
    QFETCH(bool, answers);
    platform::shutdownAudio();
    qputenv("PULSE_SERVER", server.toUtf8());
    platform::startAudio();
    const auto start = std::chrono::steady_clock::now();
    const unsigned first = waveOutGetNumDevs();
    const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
    qInfo("first count %u after %.1f ms", first, waited.count());
    // Behind a server that never answers nothing is known yet: no device, and the count returned.
    QCOMPARE(first, answers ? cardsInDevSnd() : 0u);
    if (first == 0)
        QCOMPARE(sndPlaySoundA(QFile::encodeName(QFINDTESTDATA("tst_noserver.cpp")).constData(), SND_ASYNC), 0);
    QVERIFY2(stderr_.text().isEmpty(), stderr_.text().constData());
}

QTEST_GUILESS_MAIN(TestNoServer)
#include "tst_noserver.moc"
