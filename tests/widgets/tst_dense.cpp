// tst_dense.cpp: on a dense screen (QT_SCALE_FACTOR set by the test's registration) the game
// keeps one logical pixel system, scores as at 1, and draws sharp pictures.
#include "support/gamewindows.h"

#include "pictures/shipped.h"

#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QtMath>

#include <memory>
#include <set>

class TestDense : public QObject {
    Q_OBJECT

    std::unique_ptr<GameFixture> game;

private slots:
    void initTestCase()
    {
        game = std::make_unique<GameFixture>();
        QVERIFY(GameWindows::showMain());
        QVERIFY2(Vorlane->devicePixelRatioF() > 1.0, "run with QT_SCALE_FACTOR above 1");
    }

    void cleanupTestCase() { game.reset(); }

    void logicalLayoutUnchanged()
    {
        QCOMPARE(Vorlane->ui().Panel0->geometry(), QRect(24, 48, 689, 513));
        QCOMPARE(Vorlane->ui().Panelx->geometry(), QRect(312, 224, 73, 73));
        for (std::size_t i = 0; i < rules::cards.size(); ++i)
            QCOMPARE(Vorlane->cards()[i]->pos(), QPoint(rules::cards[i].start.left, rules::cards[i].start.top));
        QCOMPARE(Vorlane->frameGeometry().size(), QSize(760, 700));
    }

    void dragScoresAsAtOne()
    {
        Pointer pointer;
        pointer.drag(Vorlane->ui().Panel11, {600, 224});
        QCOMPARE(Vorlane->ui().Panel11->pos(), QPoint(600, 224));
        QCOMPARE(Vorlane->game().placement(9).score, 2);
        pointer.pause();
        pointer.drag(Vorlane->ui().Panel11, {601, 224});
        QCOMPARE(Vorlane->ui().Panel11->pos(), QPoint(601, 224));
        QCOMPARE(Vorlane->game().placement(9).score, 1);
        Vorlane->Redemarrer1Click();
    }

    // Pictures come from images at the screen's resolution, not blown up.
    void picturesAtDeviceResolution()
    {
        const qreal dpr = Vorlane->devicePixelRatioF();
        QCOMPARE(Vorlane->ui().Image1->pixmap().devicePixelRatio(), dpr);
        // The device pixels between the box's corners in the window, each rounded: at a
        // fractional ratio one more or fewer than its size scaled, as its place falls.
        const QPoint at = Vorlane->ui().Image1->mapTo(Vorlane, QPoint());
        const auto device = [dpr](int logical) { return qRound(logical * dpr); };
        QCOMPARE(Vorlane->ui().Image1->pixmap().size(),
                 QSize(device(at.x() + 73) - device(at.x()), device(at.y() + 73) - device(at.y())));
        QCOMPARE(Vorlane->ui().Image2->pixmap().devicePixelRatio(), 2.0); // icon32@2x
        QCOMPARE(Vorlane->ui().Image2->pixmap().size(), QSize(64, 64));
    }

    // Drawn pixel for pixel: over the whole box the window shows the picture's own pixels (at 1.5
    // it showed them over two thirds of it, the rest black, as a pixmap of ratio 1.5 drawn in
    // device coordinates).
    void picturesFillTheirBox()
    {
        const qreal dpr = Vorlane->devicePixelRatioF();
        const TImage* box = Vorlane->ui().Image1;
        const QImage window = Vorlane->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // What the picture shows over the box's ground.
        QImage own = box->pixmap().toImage();
        own.setDevicePixelRatio(1);
        QImage picture(own.size(), QImage::Format_RGB32);
        picture.fill(box->palette().color(box->backgroundRole()));
        QPainter(&picture).drawImage(0, 0, own);
        const QPoint at = box->mapTo(Vorlane, QPoint());
        const QPoint device(qRound(at.x() * dpr), qRound(at.y() * dpr));
        const QImage shown = window.copy(QRect(device, picture.size()));
        // Inside the edge that the cards beside the box overlap by a pixel.
        const int edge = qCeil(dpr);
        int differ = 0;
        for (int y = edge; y < picture.height() - edge; ++y)
            for (int x = edge; x < picture.width() - edge; ++x)
                differ += shown.pixel(x, y) != picture.pixel(x, y);
        QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 device pixels inside the box differ from the picture's")
                                             .arg(differ)));
    }

    // A picture box and a window icon take the same "@Nx" sibling: the densest shipped for the
    // screen's ratio rounded up (at 3, "@3x" beside "@2x").
    void picturesAndIconsTakeOneSibling()
    {
        QTemporaryDir folder;
        for (int n : {1, 2, 3}) {
            QImage image(8 * n, 8 * n, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(folder.filePath(n == 1 ? QStringLiteral("mark.png") : QStringLiteral("mark@%1x.png").arg(n))));
        }
        const QString file = folder.filePath(QStringLiteral("mark.png"));
        const int n = std::min(3, qCeil(Vorlane->devicePixelRatioF()));
        TImage box(Vorlane);
        box.setPicture(file);
        QCOMPARE(box.pixmap().devicePixelRatio(), qreal(n));
        QCOMPARE(box.pixmap().size(), QSize(8 * n, 8 * n));
        QCOMPARE(pictures::readIcons(file).availableSizes(), (QList<QSize>{{8, 8}, {8 * n, 8 * n}}));
    }

    // A card's edges are crisp: across its left edge there is only bevel, face or what lies
    // beside it, never a blend.
    void cardEdgesStaySharp()
    {
        const QImage board = Vorlane->ui().Panel0->grab().toImage();
        const qreal dpr = board.devicePixelRatio();
        const int y = int(234 * dpr); // above the numbers of Panel9 at 384, 224 and Panel3 at 456
        std::set<QRgb> seen;
        for (int x = int(390 * dpr); x < int(470 * dpr); ++x)
            seen.insert(board.pixel(x, y) & 0xffffff);
        const std::set<QRgb> allowed{0x0000ff, 0x800000, 0xffffff, 0x808080};
        for (QRgb c : seen)
            QVERIFY2(allowed.count(c), qPrintable(QString("blended pixel %1").arg(c, 6, 16, QChar('0'))));
    }
};

VORLANE_TEST_MAIN(TestDense)
#include "tst_dense.moc"
