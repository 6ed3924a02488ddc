// tst_screenchange.cpp: a window moved to a screen of another density (two offscreen screens,
// the second at twice the first's, from twoscreens.json) redraws its pictures for the new one.
#include "platform/controls.h"
#include "support/trywait.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

class TestScreenChange : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QString mark;

    static QScreen* screenAt(qreal ratio)
    {
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->devicePixelRatio() == ratio)
                return screen;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(screenAt(1.0) && screenAt(2.0), "run with QT_QPA_PLATFORM=offscreen:configfile=twoscreens.json");
        for (int n : {1, 2}) {
            QImage image(8 * n, 8 * n, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(folder.filePath(n == 1 ? QStringLiteral("mark.png") : QStringLiteral("mark@2x.png"))));
        }
        mark = folder.filePath(QStringLiteral("mark.png"));
    }

    // There and back: the picture is read again, from the sibling for the new density, each way.
    void pictureFollowsTheScreen()
    {
        QWidget window;
        window.resize(100, 100);
        auto* box = new TImage(&window);
        box->setGeometry(10, 10, 8, 8);
        box->setPicture(mark);
        window.winId();
        window.windowHandle()->setScreen(screenAt(1.0));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(box->pixmap().devicePixelRatio(), 1.0);

        window.windowHandle()->setScreen(screenAt(2.0));
        VORLANE_TRY_COMPARE(box->devicePixelRatioF(), 2.0);
        QCOMPARE(box->pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(box->pixmap().size(), QSize(16, 16));

        window.windowHandle()->setScreen(screenAt(1.0));
        VORLANE_TRY_COMPARE(box->devicePixelRatioF(), 1.0);
        QCOMPARE(box->pixmap().devicePixelRatio(), 1.0);
        QCOMPARE(box->pixmap().size(), QSize(8, 8));
    }

#if QT_VERSION < QT_VERSION_CHECK(6, 6, 0)
    // What TImage relies on before Qt 6.6, which has no public event for it: a widget inside a
    // window is told of the window's new screen by QEvent::ScreenChangeInternal, after its ratio
    // has changed. Fails once Qt stops sending it.
    void internalScreenChangeReachesChildren()
    {
        struct Listener : QWidget {
            using QWidget::QWidget;
            QList<qreal> ratios;
            bool event(QEvent* event) override
            {
                if (event->type() == QEvent::ScreenChangeInternal)
                    ratios.append(devicePixelRatioF());
                return QWidget::event(event);
            }
        };
        QWidget window;
        auto* child = new Listener(&window);
        window.winId();
        window.windowHandle()->setScreen(screenAt(1.0));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        child->ratios.clear();
        window.windowHandle()->setScreen(screenAt(2.0));
        VORLANE_TRY_VERIFY(!child->ratios.isEmpty());
        QCOMPARE(child->ratios.last(), 2.0);
    }
#endif
};

QTEST_MAIN(TestScreenChange)
#include "tst_screenchange.moc"
