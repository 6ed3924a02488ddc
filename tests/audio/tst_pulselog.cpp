// tst_pulselog.cpp: libpulse still prints a broken client.conf on stderr by itself, and
// silencePulseLog() still stops it. Fails when a libpulse changes either: then the private
// call it makes can go, or must change.
#include "audio/pulselog.h"
#include "stderrcapture.h"

#include <QTemporaryDir>
#include <QTest>

#include <pulse/context.h>
#include <pulse/mainloop.h>

class TestPulseLog : public QObject {
    Q_OBJECT
private slots:
    void silencesWhatLibpulsePrints();

private:
    // A connection as the game makes it (no server here to reach); what libpulse printed.
    QByteArray connect(StderrCapture& capture);
    QTemporaryDir dir_;
};

QByteArray TestPulseLog::connect(StderrCapture& capture)
{
    if (!capture.start(dir_.filePath(QStringLiteral("stderr.txt"))))
        return "(no capture)";
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Vorlane");
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    for (int i = 0; i < 20 && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); ++i)
        pa_mainloop_iterate(loop, 0, nullptr);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return capture.stop();
}

void TestPulseLog::silencesWhatLibpulsePrints()
{
    QVERIFY(dir_.isValid());
    // What a player's machine may hold: a line of client.conf libpulse cannot read. Set before
    // libpulse reads it, with no thread of its running yet.
    QFile conf(dir_.filePath(QStringLiteral("client.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("autospawn no\n");
    conf.close();
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(conf.fileName()));
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + dir_.filePath(QStringLiteral("nothing-here"))));
    qputenv("HOME", QFile::encodeName(dir_.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));

    StderrCapture capture;
    const QByteArray unsilenced = connect(capture);
    QVERIFY2(unsilenced.contains("client.conf:1"),
             "libpulse no longer prints a broken client.conf by itself: silencePulseLog() may go. It printed: "
                 + unsilenced);

    audio::silencePulseLog();
    const QByteArray silenced = connect(capture);
    QVERIFY2(silenced.isEmpty(), "libpulse prints despite silencePulseLog(): " + silenced);
}

QTEST_GUILESS_MAIN(TestPulseLog)
#include "tst_pulselog.moc"
