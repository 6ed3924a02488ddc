// tst_schemes.cpp: every text of the windows reads in the colour scheme the system hands the
// game, the standard one and dark ones alike, measured on what is drawn.
#include "support/gamewindows.h"

#include "platform/contrast.h"

#include <QMenuBar>
#include <QStyle>

#include <map>
#include <memory>

Q_DECLARE_METATYPE(QPalette)

namespace {

// The scheme the desktop hands Qt: its ground, its text and its buttons.
QPalette scheme(QColor window, QColor text, QColor button, QColor buttonText)
{
    QPalette p = QApplication::style()->standardPalette();
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, window.lighter(150));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, buttonText);
    return p;
}

// qt6ct's "darker" and KDE's Breeze Dark, as they set these roles.
QPalette darker() { return scheme(QColor(0x22, 0x20, 0x20), Qt::white, QColor(0x42, 0x42, 0x45), Qt::white); }
QPalette breezeDark() { return scheme(QColor(0x20, 0x23, 0x26), QColor(0xfc, 0xfc, 0xfc), QColor(0x29, 0x2c, 0x30), QColor(0xfc, 0xfc, 0xfc)); }

// What is drawn, and the contrast between the ground (the most frequent colour of the middle
// row: a button's face is a vertical gradient, even along a row) and the colour that stands out
// most from it anywhere (the text's, where a glyph's stem covers whole pixels).
struct Drawn {
    QColor ground;
    QColor text;
    double contrast = 1.0;
};

Drawn measure(QWidget* widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int x = 0; x < image.width(); ++x)
        ++counts[image.pixel(x, image.height() / 2)];
    Drawn drawn;
    int most = 0;
    for (const auto& [rgb, count] : counts)
        if (count > most)
            most = count, drawn.ground = QColor(rgb);
    drawn.text = drawn.ground;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double c = platform::contrastRatio(QColor(image.pixel(x, y)), drawn.ground);
            if (c > drawn.contrast)
                drawn.contrast = c, drawn.text = QColor(image.pixel(x, y));
        }
    return drawn;
}

QString described(const Drawn& d)
{
    return QStringLiteral("text %1 on %2: %3:1").arg(d.text.name(), d.ground.name()).arg(d.contrast, 0, 'f', 2);
}

// Every text of the three windows that the player reads: labels, buttons and the menu bar.
std::vector<QWidget*> texts()
{
    std::vector<QWidget*> found;
    for (TForm* form : std::initializer_list<TForm*>{Vorlane, Apropo, pourgagne}) {
        for (TLabel* label : form->findChildren<TLabel*>())
            found.push_back(label);
        for (QPushButton* button : form->findChildren<QPushButton*>())
            found.push_back(button);
        if (QWidget* bar = form->menuWidget())
            found.push_back(bar);
    }
    return found;
}

} // namespace

class TestSchemes : public QObject {
    Q_OBJECT

    QPalette m_standard;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        m_standard = QApplication::palette();
    }

    void cleanup() { QApplication::setPalette(m_standard); }

    // The measure itself, on the guidelines' own figures.
    void contrastRatio_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("either way round") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("the same") << QColor(0x77, 0x33, 0x99) << QColor(0x77, 0x33, 0x99) << 1.0;
        QTest::newRow("#767676 on white, just readable") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::newRow("#777777 on white, just not") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
        QTest::newRow("pure red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.0;
    }

    void contrastRatio()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY2(std::abs(platform::contrastRatio(a, b) - ratio) < 0.01, qPrintable(QString::number(platform::contrastRatio(a, b))));
    }

    // The system's text colour stays wherever it stands out from the white ground; where it does
    // not, the standard scheme's black takes its place. The menu bar keeps the white ground while
    // the system's menu text reads on it, and is otherwise drawn in the system's own colours.
    void mainWindowText_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QColor>("text");   // of the labels
        QTest::addColumn<bool>("barOnWhite");
        QTest::newRow("standard") << QPalette(m_standard) << m_standard.color(QPalette::WindowText) << true;
        QTest::newRow("qt6ct darker") << darker() << QColor(Qt::black) << false;
        QTest::newRow("Breeze Dark") << breezeDark() << QColor(Qt::black) << false;
        const QColor light(0xee, 0xee, 0xee);
        QTest::newRow("grey #767676 reads on white") << scheme(light, QColor(0x76, 0x76, 0x76), light, QColor(0x76, 0x76, 0x76))
                                                    << QColor(0x76, 0x76, 0x76) << true;
        QTest::newRow("grey #777777 does not") << scheme(light, QColor(0x77, 0x77, 0x77), light, Qt::black)
                                              << QColor(Qt::black) << false;
    }

    void mainWindowText()
    {
        QFETCH(QPalette, palette);
        QFETCH(QColor, text);
        QFETCH(bool, barOnWhite);
        QApplication::setPalette(palette);
        const GameFixture game;
        QVERIFY(GameWindows::showMain());
        Vorlane->ui().Label5->show();
        Vorlane->ui().Label1->setText(QStringLiteral("24"));

        for (TLabel* label : Vorlane->findChildren<TLabel*>()) {
            QCOMPARE(label->palette().color(QPalette::WindowText), text);
            const Drawn drawn = measure(label);
            QCOMPARE(drawn.ground, QColor(Qt::white));
            QVERIFY2(drawn.contrast >= platform::readableContrast, qPrintable(label->objectName() + ": " + described(drawn)));
        }
        const Drawn bar = measure(Vorlane->menuBar());
        QCOMPARE(bar.ground == QColor(Qt::white), barOnWhite);
        if (!barOnWhite)
            QCOMPARE(bar.ground, palette.color(QPalette::Window));
        QVERIFY2(bar.contrast >= platform::readableContrast, qPrintable("menu bar: " + described(bar)));
        // The board stays white whatever the scheme.
        QCOMPARE(QColor(Vorlane->ui().Panel0->grab().toImage().pixel(100, 100)), QColor(Qt::white));
    }

    // Under a dark scheme every text of every window reads, what the system draws included.
    void everyTextReads_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("standard") << QPalette(m_standard);
        QTest::newRow("qt6ct darker") << darker();
        QTest::newRow("Breeze Dark") << breezeDark();
    }

    void everyTextReads()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        const GameFixture game;
        QVERIFY(GameWindows::showMain());
        Vorlane->ui().Label5->show();
        for (QWidget* widget : texts()) {
            const Drawn drawn = measure(widget);
            QVERIFY2(drawn.contrast >= platform::readableContrast,
                     qPrintable(widget->window()->objectName() + '.' + widget->objectName() + ": " + described(drawn)));
        }
    }

    // A desktop that switches its scheme while the game runs (Qt tells the windows through the
    // event loop): the texts and the menu bar follow, both ways.
    void schemeChangedWhileRunning()
    {
        const GameFixture game;
        QVERIFY(GameWindows::showMain());
        TLabel* label = Vorlane->ui().Label2;
        for (const QPalette& palette : {darker(), m_standard}) {
            QApplication::setPalette(palette);
            const QColor bar = palette.color(QPalette::WindowText) == Qt::white ? palette.color(QPalette::Window)
                                                                                 : QColor(Qt::white);
            VORLANE_TRY_COMPARE(measure(Vorlane->menuBar()).ground, bar);
            QVERIFY2(measure(Vorlane->menuBar()).contrast >= platform::readableContrast, qPrintable(described(measure(Vorlane->menuBar()))));
            QVERIFY2(measure(label).contrast >= platform::readableContrast, qPrintable(described(measure(label))));
        }
    }
};

VORLANE_TEST_MAIN(TestSchemes)
#include "tst_schemes.moc"
