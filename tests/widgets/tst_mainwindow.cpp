// tst_mainwindow.cpp: the main window as it starts: layout, looks, menu, keyboard and ending.
#include "support/gamewindows.h"

#include "pictures/shipped.h"
#include "platform/controls.h"
#include "platform/menus.h"

#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTranslator>

#include <memory>

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<GameFixture> game;

    static QImage boardPicture() { return Vorlane->ui().Panel0->grab().toImage(); }

private slots:
    void initTestCase()
    {
        // A binding in a description that names a missing signal or handler only warns.
        QTest::failOnWarning(QRegularExpression("QObject::connect"));
        game = std::make_unique<GameFixture>();
        QVERIFY(GameWindows::showMain());
    }

    void cleanupTestCase() { game.reset(); }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry"); // labels: the size is their text's
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("visible");
        const QString client = "Client";
        QTest::newRow("button") << "arretmusique" << client << QRect(256, 8, 177, 25) << "Arrêter la musique" << true;
        QTest::newRow("stop notice") << "Label5" << client << QRect(448, 8, 0, 0) << "La musique va s'arrêter " << false;
        QTest::newRow("board") << "Panel0" << client << QRect(24, 48, 689, 513) << "" << true;
        QTest::newRow("total caption") << "Label2" << client << QRect(16, 584, 0, 0) << "Total actuel :" << true;
        QTest::newRow("total") << "Label1" << client << QRect(112, 584, 0, 0) << "xxxxx" << true;
        QTest::newRow("rule 1") << "Label3" << client << QRect(16, 608, 0, 0) << "Le total doit être de 24" << true;
        QTest::newRow("rule 2") << "Label4" << client << QRect(192, 608, 0, 0)
                                << "Aligner les cartes dans les mêmes couleurs et avec 1 2 et 3 et 4" << true;
        QTest::newRow("icon") << "Image2" << client << QRect(624, 592, 41, 33) << "" << true;
        QTest::newRow("centre piece") << "Panelx" << "Panel0" << QRect(312, 224, 73, 73) << "" << true;
        QTest::newRow("centre picture") << "Image1" << "Panelx" << QRect(0, 0, 73, 73) << "" << true;
        QTest::newRow("mask upper left") << "Panel15" << "Panel0" << QRect(24, 0, 289, 225) << "" << true;
        QTest::newRow("mask upper right") << "Panel14" << "Panel0" << QRect(384, 0, 289, 225) << "" << true;
        QTest::newRow("mask lower left") << "Panel17" << "Panel0" << QRect(24, 297, 289, 216) << "" << true;
        QTest::newRow("mask lower right") << "Panel16" << "Panel0" << QRect(384, 296, 289, 217) << "" << true;
        for (const rules::Card& card : rules::cards)
            QTest::newRow(card.name.data()) << QString::fromLatin1(card.name.data(), card.name.size()) << "Panel0"
                                            << QRect(card.start.left, card.start.top, 73, 73)
                                            << QStringLiteral(" %1").arg(card.number) << true;
    }

    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, visible);
        auto* widget = Vorlane->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->isVisibleTo(Vorlane), visible);
        if (auto* label = qobject_cast<TLabel*>(widget)) {
            QCOMPARE(label->pos(), geometry.topLeft());
            QCOMPARE(label->text(), text);
            // Sized to the text, on one line.
            QCOMPARE(label->size(), label->sizeHint());
            QVERIFY(label->height() < 2 * label->fontMetrics().height());
            QVERIFY(label->autoFillBackground());
        } else {
            QCOMPARE(widget->geometry(), geometry);
            if (auto* panel = qobject_cast<TPanel*>(widget))
                QCOMPARE(panel->caption(), text);
            else if (auto* button = qobject_cast<QPushButton*>(widget))
                QCOMPARE(button->text(), text);
        }
    }

    void windowItself()
    {
        QCOMPARE(Vorlane->windowTitle(), QString("Vorlane"));
        QCOMPARE(Vorlane->centralWidget()->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(Vorlane->font().pixelSize(), 13);
        QVERIFY(!Vorlane->font().bold());
        // Offscreen has no frame: the outer size is the window's own.
        QCOMPARE(Vorlane->frameGeometry().size(), QSize(760, 700));
        QCOMPARE(Vorlane->windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
        QCOMPARE(QApplication::windowIcon().availableSizes(), Vorlane->windowIcon().availableSizes());
        QCOMPARE(Vorlane->ui().Image2->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));
    }

    // Bottom to top, as the description lists them; a later one hides an earlier one.
    void stackingOrder()
    {
        QStringList order;
        for (QObject* child : Vorlane->ui().Panel0->children())
            if (child->isWidgetType())
                order << child->objectName();
        QCOMPARE(order, QStringList({"Panel13", "Panel7", "Panel8", "Panel10", "Panel3", "Panel9", "Panel4", "Panel2",
                                     "Panel5", "Panel12", "Panel1", "Panel11", "Panelx", "Panel17", "Panel15",
                                     "Panel14", "Panel16"}));
    }

    void cardLooks()
    {
        const auto panels = Vorlane->cards();
        for (std::size_t i = 0; i < panels.size(); ++i) {
            const rules::Card& card = rules::cards[i];
            TPanel* panel = panels[i];
            QCOMPARE(panel->objectName().toStdString(), std::string(card.name));
            const QColor face = card.group == rules::Group::Red    ? QColor(255, 0, 0)
                                : card.group == rules::Group::Blue ? QColor(0, 0, 255)
                                                                   : QColor(128, 0, 0);
            QCOMPARE(panel->color(), face);
            QCOMPARE(panel->bevelOuter(), TPanel::bvRaised);
            QCOMPARE(panel->fontColor(), card.group == rules::Group::Red ? QColor(0, 0, 0) : QColor(255, 255, 0));
            QCOMPARE(panel->focusPolicy(), Qt::NoFocus);
            if (panel == Vorlane->ui().Panel7) {
                // Red 3 has no font of its own: the window's, smaller and regular.
                QVERIFY(!panel->testAttribute(Qt::WA_SetFont));
                QCOMPARE(panel->font().pixelSize(), 13);
                QVERIFY(!panel->font().bold());
            } else {
                QCOMPARE(panel->font().pixelSize(), 16);
                QVERIFY(panel->font().bold());
            }
        }
    }

    // What a player sees: faces at the start positions, white quadrants, bevel strips lost
    // under the masks' edges, and the squeezed centre picture.
    void boardPixels()
    {
        const QImage board = boardPicture();
        const auto panels = Vorlane->cards();
        for (TPanel* panel : panels)
            QCOMPARE(QColor(board.pixel(panel->pos() + QPoint(10, 10))), panel->color());
        for (const QPoint p : {QPoint(100, 100), QPoint(300, 10), QPoint(500, 100), QPoint(670, 220),
                               QPoint(100, 400), QPoint(300, 300), QPoint(500, 400), QPoint(390, 300)})
            QCOMPARE(QColor(board.pixel(p)), QColor(Qt::white));
        // Panel1 lies at 312, 152: its left column is under Panel15, its right one (its
        // shadow) under Panel14.
        QCOMPARE(QColor(board.pixel(312, 180)), QColor(Qt::white));
        QCOMPARE(QColor(board.pixel(313, 180)), QColor(128, 0, 0));
        QCOMPARE(QColor(board.pixel(383, 180)), QColor(128, 0, 0));
        QCOMPARE(QColor(board.pixel(384, 180)), QColor(Qt::white));
        // Panel4 at 240, 224: its top row is under Panel15, its bottom row (shadow) shows;
        // its left column lies under Panel2's shadow, Panel2 being later in the order.
        QCOMPARE(QColor(board.pixel(250, 224)), QColor(Qt::white));
        QCOMPARE(QColor(board.pixel(250, 225)), QColor(255, 0, 0));
        QCOMPARE(QColor(board.pixel(250, 296)), QColor(128, 128, 128));
        QCOMPARE(QColor(board.pixel(240, 260)), QColor(128, 128, 128));
        QCOMPARE(QColor(board.pixel(241, 260)), QColor(255, 0, 0));
        // The centre picture's pale-yellow ground fills the corner of the centre piece.
        const QColor corner(board.pixel(313, 225));
        QVERIFY2(corner.red() > 240 && corner.green() > 240 && corner.blue() < 160, qPrintable(corner.name()));
        // The icon sits in the top-left corner of its box; the white window shows around it.
        const QImage icon = Vorlane->ui().Image2->grab().toImage();
        QCOMPARE(QColor(icon.pixel(38, 16)), QColor(Qt::white));
        QCOMPARE(QColor(icon.pixel(16, 31)), QColor(Qt::white)); // transparent below the cross
    }

    // The centre picture is shipped already squeezed into its box: drawn, it must be exactly the
    // picture scaled as the box would scale it, at either density (a stale squeezed file fails).
    void centrePictureSqueezed_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("squeezed");
        QTest::newRow("73 x 73") << ":/centre.png" << ":/centre-73x73.png";
        QTest::newRow("146 x 146, pixel ratio 2") << ":/centre@2x.png" << ":/centre-146x146.png";
    }

    void centrePictureSqueezed()
    {
        QFETCH(QString, source);
        QFETCH(QString, squeezed);
        // The pixels alone, whatever density each image is marked with.
        const auto pixels = [](const QImage& image) {
            QImage plain = image.convertToFormat(QImage::Format_RGB32);
            plain.setDevicePixelRatio(1.0);
            return plain;
        };
        const QImage picture = pixels(pictures::readShippedImage(squeezed));
        QVERIFY(!picture.isNull());
        const QImage scaled = pixels(pictures::readShippedImage(source).scaled(picture.size(), Qt::IgnoreAspectRatio,
                                                                               Qt::SmoothTransformation));
        QCOMPARE(picture, scaled);
        const TImage* box = Vorlane->ui().Image1;
        if (box->size() * box->devicePixelRatioF() == picture.size())
            QCOMPARE(pixels(box->pixmap().toImage()), scaled);
    }

    void menu()
    {
        QCOMPARE(Vorlane->menuBar(), Vorlane->ui().MainMenu1);
        const QList<QAction*> bar = Vorlane->ui().MainMenu1->actions();
        QCOMPARE(bar.size(), 2);
        QCOMPARE(bar[0]->menu(), Vorlane->ui().Fichiers);
        QCOMPARE(Vorlane->ui().Fichiers->title(), QString("&Fichier"));
        QCOMPARE(bar[1], Vorlane->ui().leapropos);
        QCOMPARE(Vorlane->ui().leapropos->text(), QString("&A propos"));
        QVERIFY(!Vorlane->ui().leapropos->menu());
        const QList<QAction*> items = Vorlane->ui().Fichiers->actions();
        QCOMPARE(items, (QList<QAction*>{Vorlane->ui().Redemarrer1, Vorlane->ui().Voirlaformetermine1, Vorlane->ui().sortir}));
        QCOMPARE(Vorlane->ui().Redemarrer1->text(), QString("&Redémarrer"));
        QCOMPARE(Vorlane->ui().Voirlaformetermine1->text(), QString("&Voir la forme terminée"));
        QCOMPARE(Vorlane->ui().sortir->text(), QString("&Quitter"));
        for (QAction* action : items + bar) {
            QVERIFY(action->shortcut().isEmpty());
            QVERIFY(!action->isCheckable());
            QVERIFY(action->icon().isNull());
        }
    }

    void accessKeys_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("menu Fichier") << QStringList{"&Redémarrer", "Voir la forme terminée", "&Quitter"}
                                      << QStringList{"&Redémarrer", "&Voir la forme terminée", "&Quitter"};
        QTest::newRow("first free letter") << QStringList{"Quitter", "Quoi"} << QStringList{"&Quitter", "Q&uoi"};
        QTest::newRow("explicit keys first") << QStringList{"Apropos", "&Aide"} << QStringList{"A&propos", "&Aide"};
        QTest::newRow("case folded") << QStringList{"&voir", "Vite"} << QStringList{"&voir", "V&ite"};
        QTest::newRow("accents are not A to Z") << QStringList{"été", "Été 2"} << QStringList{"é&té", "Été &2"};
        QTest::newRow("digits count") << QStringList{"1 carte", "1 autre"} << QStringList{"&1 carte", "1 &autre"};
        QTest::newRow("&& is no key") << QStringList{"A&&B"} << QStringList{"&A&&B"};
        QTest::newRow("nothing left") << QStringList{"&A", "A", "- !"} << QStringList{"&A", "A", "- !"};
    }

    void accessKeys()
    {
        QFETCH(QStringList, captions);
        QFETCH(QStringList, expected);
        QCOMPARE(platform::withAccessKeys(captions), expected);
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("installed") << "/usr/games/lesvorlane" << "lesvorlane";
        QTest::newRow("upper case") << "C:/JEUX/LESVORLANE.EXE" << "Lesvorlane";
        QTest::newRow("first keeps its case") << "/opt/Vorlane" << "Vorlane";
        QTest::newRow("cut at first dot") << "/tmp/Mon.Jeu.bin" << "Mon";
        QTest::newRow("accented") << "/x/ÉCOLE.exe" << "École";
        QTest::newRow("one letter") << "/x/A" << "A";
    }

    void applicationTitle()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(::applicationTitle(path), title);

        // The running program's title comes from its file, this test's executable, and not from a
        // name given to the toolkit.
        const QString given = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("Autre.Nom"));
        const QString running = Application->Title();
        QCoreApplication::setApplicationName(given);
        QCOMPARE(running, QStringLiteral("tst_mainwindow"));
    }

    void atStart()
    {
        QCOMPARE(Vorlane->ui().Label1->text(), QString("xxxxx"));
        QVERIFY(!Vorlane->ui().Label5->isVisible());
        QVERIFY(!Apropo->isVisible());
        QVERIFY(!pourgagne->isVisible());
        QCOMPARE(Application->MainForm(), static_cast<TForm*>(Vorlane));
    }

    // Only the stop-music button takes the focus, so Space and Enter press it.
    void keyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("enter") << int(Qt::Key_Return);
    }

    void keyboard()
    {
        QFETCH(int, key);
        Vorlane->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Vorlane));
        QCOMPARE(QApplication::focusWidget(), Vorlane->ui().arretmusique);
        for (QWidget* w : Vorlane->findChildren<QWidget*>())
            if (w != Vorlane->ui().arretmusique && w->isVisibleTo(Vorlane))
                QVERIFY2(w->focusPolicy() == Qt::NoFocus, qPrintable(w->objectName()));
        QTest::keyClick(Vorlane->windowHandle(), Qt::Key(key));
        QVERIFY(Vorlane->ui().Label5->isVisible());
        QCOMPARE(Vorlane->game().musicOff(), 1);
        Vorlane->Redemarrer1Click();
    }

    // Alt+A shows About with its button focused, Return closes it, and the main window's focus is
    // back on its own button. "late" then hands the main window copies of the Alt press and release,
    // not spontaneous, as Qt's accessibility bridge does once the registry has answered: they came
    // to the bar as an Alt pressed alone and gave it the focus of the main window.
    void aboutByAccessKey_data()
    {
        QTest::addColumn<bool>("late");
        QTest::newRow("keys at once") << false;
        QTest::newRow("copies of Alt after About opened") << true;
    }

    void aboutByAccessKey()
    {
        QFETCH(bool, late);
        Vorlane->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Vorlane));
        QCOMPARE(QApplication::focusWidget(), Vorlane->ui().arretmusique);
        QTest::keyClick(Vorlane->windowHandle(), Qt::Key_A, Qt::AltModifier);
        QVERIFY(QTest::qWaitForWindowActive(Apropo));
        if (late) {
            QCoreApplication::postEvent(Vorlane->windowHandle(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier));
            QCoreApplication::postEvent(Vorlane->windowHandle(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier));
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(QApplication::focusWidget(), Apropo->ui().commande1);
        QCOMPARE(Vorlane->focusWidget(), Vorlane->ui().arretmusique);
        QTest::keyClick(Apropo->windowHandle(), Qt::Key_Return);
        QVERIFY(!Apropo->isVisible());
        // The window manager's part: without one, nothing activates the main window again.
        Vorlane->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Vorlane));
        QCOMPARE(QApplication::focusWidget(), Vorlane->ui().arretmusique);
        VORLANE_TRY_VERIFY(!Vorlane->menuBar()->activeAction());
        QTest::keyClick(Vorlane->windowHandle(), Qt::Key_Space);
        QVERIFY(Vorlane->ui().Label5->isVisible());
        Vorlane->Redemarrer1Click();
    }

    void toolkitSpeaksFrench()
    {
        QTranslator translator;
        QVERIFY(installToolkitFrench(translator));
        QCOMPARE(QCoreApplication::translate("QScrollBar", "Scroll here"), QString("Défiler jusqu'ici"));
        QCoreApplication::removeTranslator(&translator);
    }

    // A smaller window moves and stretches nothing: it scrolls.
    void resizing()
    {
        const QSize size = Vorlane->size();
        Vorlane->resize(400, 300);
        VORLANE_TRY_VERIFY(Vorlane->ui().ClientArea->horizontalScrollBar()->isVisible());
        QVERIFY(Vorlane->ui().ClientArea->verticalScrollBar()->isVisible());
        QCOMPARE(Vorlane->ui().Panel0->geometry(), QRect(24, 48, 689, 513));
        Vorlane->resize(1000, 900);
        VORLANE_TRY_VERIFY(!Vorlane->ui().ClientArea->horizontalScrollBar()->isVisible());
        QCOMPARE(Vorlane->ui().Panel0->geometry(), QRect(24, 48, 689, 513));
        QCOMPARE(Vorlane->ui().Client->pos(), QPoint(0, 0));
        Vorlane->resize(size);
        VORLANE_TRY_VERIFY(!Vorlane->ui().ClientArea->verticalScrollBar()->isVisible());
    }

    // Closing a secondary window only hides it.
    void closingSecondaryWindows()
    {
        Apropo->Show();
        pourgagne->Show();
        QVERIFY(Apropo->close());
        QVERIFY(pourgagne->close());
        QVERIFY(!Apropo->isVisible());
        QVERIFY(!pourgagne->isVisible());
        QVERIFY(Vorlane->isVisible());
        QTest::qWait(20);
        QVERIFY(Vorlane->isVisible());
    }

    // Quit, which ends the process, is checked in a child by windows.forms.
    // The last: it ends the event loop.
    void closingMainWindowEndsWhateverShows()
    {
        Vorlane->Show();
        QTimer::singleShot(0, [] {
            Apropo->Show();
            pourgagne->Show();
            QTimer::singleShot(0, [] { Vorlane->close(); });
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!Vorlane->isVisible());
    }
};

VORLANE_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
