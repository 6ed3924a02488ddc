// tst_soundcues.cpp: the start chime, the melody before every total, and the music switch.
#include "support/gamewindows.h"

#include "platform/sound.h"


#include <memory>

namespace {

// Records each play with what the player could see at that moment.
class SnoopingAudio final : public platform::AudioOutput {
public:
    struct Play {
        std::string file;
        QString totalShown;
        bool mainWindowVisible;
        bool boxOpen;
    };

    unsigned devices = 1;
    int deviceQueries = 0;
    std::vector<Play> plays;

    // Answers from the devices field, so a test sets that field to act out a machine with or
    // without sound, and the count shows whether the game asked at all.
    unsigned deviceCount() override
    {
        ++deviceQueries;
        return devices;
    }

    bool play(const std::string& path) override
    {
        // The label and window are read inside the call, because afterwards the game has moved on.
        // The null checks on Vorlane let a play that comes during the main window's creation be
        // recorded as an empty text and not visible.
        plays.push_back({path, Vorlane ? Vorlane->ui().Label1->text() : QString(), Vorlane && Vorlane->isVisible(),
                         QApplication::activeModalWidget() != nullptr});
        return true;
    }

    void clear()
    {
        deviceQueries = 0;
        plays.clear();
    }
};

} // namespace

class TestSoundCues : public QObject {
    Q_OBJECT

    std::unique_ptr<GameFixture> game;
    // Points into the recorder that the fixture receives in initTestCase, so it must not be used
    // after game.reset().
    SnoopingAudio* audio = nullptr;

    void evaluate() { Vorlane->Panel2Click(nullptr); }

private slots:
    void initTestCase()
    {
        auto snooper = std::make_unique<SnoopingAudio>();
        // The plain pointer is taken before the move, since snooper is empty afterwards.
        audio = snooper.get();
        game = std::make_unique<GameFixture>(QStringList{"ding.wav", "melodie.wav"}, std::move(snooper));
        QVERIFY(game->ready);
    }

    void cleanupTestCase()
    {
        game.reset();
    }

    void init()
    {
        // silentCues deletes this file or puts a folder in its place, so each test starts with the
        // file present and one device. The record of plays is not cleared here, because
        // chimeAtCreation needs what was recorded in initTestCase.
        QVERIFY(game->folder.touch("melodie.wav"));
        audio->devices = 1;
    }

    void cleanup() { Vorlane->Redemarrer1Click(); }

    // Played while the main window was being created, before anything showed.
    void chimeAtCreation()
    {
        // This has to run before the other tests, which clear the record. Qt Test runs the slots
        // in the order they are declared.
        QCOMPARE(audio->plays.size(), std::size_t(1));
        QCOMPARE(audio->plays[0].file, std::string("ding.wav"));
        QVERIFY(!audio->plays[0].mainWindowVisible);
        QVERIFY(GameWindows::showMain());
        audio->clear();
        Vorlane->Redemarrer1Click();
        QVERIFY(audio->plays.empty()); // restart plays nothing
    }

    void melodyBeforeTheTotal()
    {
        audio->clear();
        evaluate();
        QCOMPARE(audio->plays.size(), std::size_t(1));
        QCOMPARE(audio->plays[0].file, std::string("melodie.wav"));
        // The text caught inside play() is still the placeholder, while the label reads 1 once
        // evaluate() has returned. Together they prove that the melody starts before the total is
        // written.
        QCOMPARE(audio->plays[0].totalShown, QString("xxxxx"));
        QCOMPARE(Vorlane->ui().Label1->text(), QString("1"));
        evaluate();
        QCOMPARE(audio->plays.size(), std::size_t(2)); // every evaluation starts it again
    }

    void melodyBeforeTheWinBox()
    {
        const auto panels = Vorlane->cards();
        for (std::size_t i = 0; i < panels.size(); ++i)
            panels[i]->move(rules::cards[i].slot.left, rules::cards[i].slot.top);
        // Each slot name is built from the panel's object name plus Click. The loop stops one
        // short of the end, so the last click comes after the record is cleared and only its play
        // is counted.
        for (std::size_t i = 0; i + 1 < panels.size(); ++i)
            QMetaObject::invokeMethod(Vorlane, (panels[i]->objectName() + "Click").toLatin1(), Q_ARG(QObject*, nullptr));
        audio->clear();
        MessageBoxWatcher boxes;
        Vorlane->Panel13Click(nullptr);
        QCOMPARE(boxes.seen().size(), std::size_t(1));
        QCOMPARE(audio->plays.size(), std::size_t(1));
        // The watcher saw one box, yet no modal window was open at the play, so the melody came
        // first.
        QVERIFY(!audio->plays[0].boxOpen);
    }

    void silentCues_data()
    {
        QTest::addColumn<unsigned>("devices");
        QTest::addColumn<QString>("melody"); // what lies under the name: file, none, folder
        QTest::addColumn<int>("deviceQueries");
        // The expected count is 1 in each row: the device is asked about once even when the file
        // cannot be played.
        QTest::newRow("no device") << 0u << "file" << 1;
        QTest::newRow("no file") << 1u << "none" << 1;
        QTest::newRow("a folder of that name") << 1u << "folder" << 1;
    }

    void silentCues()
    {
        QFETCH(unsigned, devices);
        QFETCH(QString, melody);
        QFETCH(int, deviceQueries);
        const QString path = game->folder.filePath("melodie.wav");
        // After this the name is free, which is already the "none" case; the branches below handle
        // the other two.
        QFile::remove(path);
        if (melody == "file")
            QVERIFY(game->folder.touch("melodie.wav"));
        else if (melody == "folder")
            QVERIFY(QDir(game->folder.path()).mkdir("melodie.wav"));
        audio->devices = devices;
        audio->clear();
        evaluate();
        QVERIFY(audio->plays.empty());
        QCOMPARE(audio->deviceQueries, deviceQueries);
        QCOMPARE(Vorlane->ui().Label1->text(), QString("1")); // the game goes on
        // One call clears a folder and the other a file. The one that does not fit has no effect,
        // and touch() below needs the name free.
        QDir(path).removeRecursively();
        QFile::remove(path);

        // Nothing is remembered: the file that comes back plays at the next cue.
        QVERIFY(game->folder.touch("melodie.wav"));
        audio->devices = 1;
        evaluate();
        QCOMPARE(audio->plays.size(), std::size_t(1));
    }

    void stopMusicUntilRestart()
    {
        audio->clear();
        Vorlane->arretmusiqueClick();
        QCOMPARE(Vorlane->game().musicOff(), 1);
        QVERIFY(Vorlane->ui().Label5->isVisible());
        QCOMPARE(Vorlane->ui().Label5->text(), QString("La musique va s'arrêter "));
        QVERIFY(audio->plays.empty()); // nothing is cut or started
        evaluate();
        QVERIFY(audio->plays.empty());
        // The switch is looked at before the device, so with the music off the count stays at 0.
        QCOMPARE(audio->deviceQueries, 0); // not even asked
        // A second click leaves the flag at 1: the control sets it and does not toggle it. Only
        // the restart below brings it back to 0.
        Vorlane->arretmusiqueClick();
        QCOMPARE(Vorlane->game().musicOff(), 1);
        QVERIFY(Vorlane->ui().Label5->isVisible());
        QVERIFY(Vorlane->ui().arretmusique->isEnabled());

        Vorlane->Redemarrer1Click();
        QCOMPARE(Vorlane->game().musicOff(), 0);
        QVERIFY(!Vorlane->ui().Label5->isVisible());
        evaluate();
        QCOMPARE(audio->plays.size(), std::size_t(1));
    }
};

VORLANE_TEST_MAIN(TestSoundCues)
#include "tst_soundcues.moc"
