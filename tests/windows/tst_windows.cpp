// tst_windows.cpp: the About window and the finished-shape window, built and shown as the game does.
#include "gamewindows.h" // first: it includes the Ui classes before the windows

#include "Apropos.h"
#include "Unit2.h"
#include "platform/dialogs.h"
#include "pictures/jpeg.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QResource>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace {

const QColor aqua(0, 255, 255);
const QColor silver(192, 192, 192);
const QColor black(0, 0, 0);

// Filled by the message handler, then checked after start-up and after each test. It is not
// emptied in between, so one broken binding also fails the cleanup of the tests that follow.
QStringList connectWarnings;
QtMessageHandler previousHandler = nullptr;

// A broken binding in a window description is only a warning at run time; here it fails.
void recordConnectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("QObject::connect")))
        connectWarnings << message;
    // Passing the message on keeps Qt Test's own logging working. The pointer stays null until
    // qInstallMessageHandler has returned.
    if (previousHandler)
        previousHandler(type, context, message);
}

template <class Form>
int topLevelCount()
{
    // The list holds hidden windows too, so a second copy that was created but not shown is still
    // counted. Form needs its own Q_OBJECT for the cast to tell it from other windows.
    const QWidgetList windows = QApplication::topLevelWidgets();
    return int(std::count_if(windows.begin(), windows.end(), [](QWidget* w) { return qobject_cast<Form*>(w); }));
}

// The widgets of a window that can take the keyboard focus.
QStringList focusable(QWidget* window)
{
    QStringList names;
    // isVisibleTo() asks whether the widget would show if the window did, so the result is the
    // same while the window itself is hidden.
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(window) && w->isEnabled())
            names << w->objectName();
    return names;
}

QStringList widgetChildren(QWidget* parent)
{
    // Qt keeps a widget's children in stacking order, the topmost last, so the returned names also
    // tell which control covers which.
    QStringList names;
    for (QObject* child : parent->children())
        if (child->isWidgetType())
            names << child->objectName();
    return names;
}

bool near(QColor a, QColor b, int tolerance)
{
    // Each channel is judged alone and the limit itself passes: with a tolerance of 16, reds of
    // 200 and 216 are near, 200 and 217 are not.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

QImage rgb(const QImage& image)
{
    // QImage's comparison also looks at the format, so two images with equal pixels could differ
    // without a common one.
    return image.convertToFormat(QImage::Format_RGB32);
}

// What the client area of a window shows.
QImage drawn(TForm* window)
{
    // grab() has the widget paint itself into a pixmap, so other windows lying in front do not
    // spoil the picture.
    return rgb(window->centralWidget()->grab().toImage());
}

QString decoderMessage(const QByteArray& bytes)
{
    // Only the message is wanted and the decoded image is dropped. brokenPicture looks for this
    // text in the exception that the window throws.
    QString error;
    pictures::decodeJpeg(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())), &error);
    return error;
}

// The state that FormCreate leaves, taken before any event is handled.
struct AfterCreation {
    // Copied in initTestCase because the running timer soon changes the interval and the borgne
    // picture. formCreateEndState and timerRunsFromCreation read the copy, so their result does
    // not depend on how many ticks have passed.
    QPoint ouvert, borgne;
    bool ouvertShown = false, borgneShown = false;
    QTimer* namedTimer = nullptr;
    bool timerActive = false;
    int interval = 0;
    TForm::Position position = TForm::poDesigned;
};

} // namespace

// Receives the addresses that the About window hands to the desktop.
class MailHandler : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Qt calls this by the name given to setUrlHandler, so it has to stay a slot called open that
    // takes one QUrl.
    void open(const QUrl& url) { opened << url; }
};

// The tests share one set of windows and run in the order declared, and several build on what
// earlier ones leave. aboutLabels needs the About window still on screen from the showing tests,
// finishedLayout needs finishedFirstShowing before it, and the two first-showing tests must come
// before anything else shows their window. Moving or inserting a test can therefore break others.
class TestWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void formCreateEndState();
    void timerRunsFromCreation();
    void aboutFirstShowingIsCentred();
    void aboutShowsAgainWhereLeft();
    void aboutWindow();
    void aboutLabels_data();
    void aboutLabels();
    void aboutPictures_data();
    void aboutPictures();
    void aboutButton();
    void aboutDrawing();
    void aboutDismissed_data();
    void aboutDismissed();
    void mailAddress();
    void winkPhase_data();
    void winkPhase();
    void winkSequenceAsDrawn();
    void timerTicksWhileHidden();
    void timerTicksDuringModalBox();
    void timerTicksDuringCardDrag();

    void finishedFirstShowing();
    void finishedWindow();
    void finishedLayout_data();
    void finishedLayout();
    void finishedPicture();
    void finishedPictureAtFirstShow();
    void finishedScrollsWhenSmall_data();
    void finishedScrollsWhenSmall();
    void finishedQuitKeepsPlace();
    void brokenPicture_data();
    void brokenPicture();

    void quitHidesWindowsThenEndsProcess();

private:
    void showAbout();

    std::unique_ptr<GameFixture> m_windows;
    AfterCreation m_created;
    MailHandler m_mail;
};

void TestWindows::initTestCase()
{
    // Installed before the windows are made, because bindings are connected while they are being
    // built and a warning from then would otherwise be missed.
    previousHandler = qInstallMessageHandler(recordConnectWarnings);
    // The game's own start-up: resources, then the windows in their order; no sound device.
    m_windows = std::make_unique<GameFixture>(QStringList{}, 0u);
    QVERIFY2(connectWarnings.isEmpty(), qPrintable(connectWarnings.join('\n')));
    QVERIFY(Vorlane && Apropo && pourgagne);
    QCOMPARE(m_windows->windows.application.MainForm(), Vorlane);

    m_created.ouvert = Apropo->ui().ouvert->pos();
    m_created.borgne = Apropo->ui().borgne->pos();
    // isHidden() tells the picture's own state. isVisible() would be false for both pictures here,
    // since the window around them has not been shown.
    m_created.ouvertShown = !Apropo->ui().ouvert->isHidden();
    m_created.borgneShown = !Apropo->ui().borgne->isHidden();
    // Looked up by object name, to be compared later with the Timer1 member: both must be the same
    // object.
    m_created.namedTimer = Apropo->findChild<QTimer*>(QStringLiteral("Timer1"));
    m_created.timerActive = Apropo->Timer1->isActive();
    m_created.interval = Apropo->Timer1->interval();
    m_created.position = Apropo->position();

    // From here on a click on the address ends in m_mail and does not start the desktop's mail
    // program.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &m_mail, "open");
}

void TestWindows::cleanup()
{
    QVERIFY2(connectWarnings.isEmpty(), qPrintable(connectWarnings.join('\n')));
}

void TestWindows::cleanupTestCase()
{
    // The handler is taken away while m_mail still exists, since Qt would otherwise keep a handler
    // whose object is gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    m_windows.reset();
    // Destroying the fixture must also reset the three global window pointers to null.
    QVERIFY(!Apropo && !pourgagne && !Vorlane);
}

void TestWindows::formCreateEndState()
{
    QCOMPARE(m_created.position, TForm::poScreenCenter);
    QCOMPARE(m_created.ouvert, QPoint(244, 33));
    QCOMPARE(m_created.borgne, QPoint(244, 33));
    QVERIFY(m_created.ouvertShown);
    QVERIFY(!m_created.borgneShown);
    QVERIFY(Apropo->isHidden());
    QVERIFY(pourgagne->isHidden());
}

void TestWindows::timerRunsFromCreation()
{
    QCOMPARE(m_created.namedTimer, Apropo->Timer1);
    QVERIFY(m_created.timerActive);
    QCOMPARE(m_created.interval, 1000);
    QVERIFY(!Apropo->Timer1->isSingleShot());
}

void TestWindows::showAbout()
{
    // Goes through the main window's handler, as the player does. A failed QVERIFY in this helper
    // returns only from the helper: the test is marked as failed, but the calling function runs
    // on.
    Vorlane->leaproposClick();
    QVERIFY(QTest::qWaitForWindowExposed(Apropo));
    // Exposure alone is not enough, because the callers look at the focus widget, and that exists
    // only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(Apropo));
}

void TestWindows::aboutFirstShowingIsCentred()
{
    showAbout();
    // The described size is the client area's; the window is centred by its outer size,
    // frame included (offscreen windows have a thin one).
    QCOMPARE(Apropo->size(), QSize(306, 251));
    const QRect screen = Apropo->screen()->geometry();
    const QRect outer = Apropo->frameGeometry();
    const QMargins frame = Apropo->windowHandle()->frameMargins();
    // With a frame of 2 pixels on each side the outer size would be 310 x 255. On a screen 800
    // wide the left edge is then (800 - 310) / 2 = 245, not the 247 that the client width alone
    // would give.
    QCOMPARE(outer.size(), QSize(306 + frame.left() + frame.right(), 251 + frame.top() + frame.bottom()));
    QCOMPARE(outer.topLeft(),
             screen.topLeft() + QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));
    QCOMPARE(QApplication::activeWindow(), Apropo);
    QCOMPARE(QApplication::focusWidget(), Apropo->ui().commande1);
}

void TestWindows::aboutShowsAgainWhereLeft()
{
    showAbout();
    // A place away from the centre, so a window that was centred again at its second showing would
    // be noticed.
    const QPoint movedTo(40, 30);
    Apropo->move(movedTo);
    VORLANE_TRY_COMPARE(Apropo->frameGeometry().topLeft(), movedTo);
    Apropo->Close();
    QVERIFY(Apropo->isHidden());

    showAbout();
    QCOMPARE(Apropo->frameGeometry().topLeft(), movedTo);
    QCOMPARE(Apropo->size(), QSize(306, 251));

    // Shown again while visible: brought to the front, never a second copy.
    Vorlane->Show();
    // The main window is made active first, so that the two clicks have something to change: the
    // About window has to come back to the front by itself.
    QVERIFY(QTest::qWaitForWindowActive(Vorlane));
    Vorlane->leaproposClick();
    Vorlane->leaproposClick();
    VORLANE_TRY_COMPARE(QApplication::activeWindow(), Apropo);
    QCOMPARE(Apropo->frameGeometry().topLeft(), movedTo);
    QCOMPARE(topLevelCount<TApropo>(), 1);
    QCOMPARE(topLevelCount<Tpourgagne>(), 1);
    QCOMPARE(topLevelCount<TVorlane>(), 1);
}

void TestWindows::aboutWindow()
{
    QCOMPARE(Apropo->windowTitle(), QStringLiteral("A propos."));
    QCOMPARE(Apropo->size(), QSize(306, 251));
    QCOMPARE(Apropo->centralWidget()->geometry(), QRect(0, 0, 306, 251));
    // Fixed border: the player cannot resize it.
    QCOMPARE(Apropo->minimumSize(), QSize(306, 251));
    QCOMPARE(Apropo->maximumSize(), QSize(306, 251));
    // The equal minimum and maximum also bind the program's own calls: a request for 400 x 300 is
    // cut back to 306 x 251.
    Apropo->resize(400, 300);
    QCOMPARE(Apropo->size(), QSize(306, 251));
    // Qt's normal title bar: system menu, minimise, maximise and close.
    QCOMPARE(Apropo->windowType(), Qt::Window);
    // Without this flag Qt gives the window its usual title bar buttons; with it, only those named
    // in the other flags.
    QVERIFY(!(Apropo->windowFlags() & Qt::CustomizeWindowHint));

    QCOMPARE(Apropo->color(), aqua);
    QCOMPARE(Apropo->centralWidget()->palette().color(QPalette::Window), aqua);
    QCOMPARE(Apropo->palette().color(QPalette::WindowText), black);
    QCOMPARE(Apropo->font().family(), QStringLiteral("DejaVu Sans"));
    // pixelSize() is -1 for a font set in points, so this also proves that the size is given in
    // pixels and does not follow the screen's resolution.
    QCOMPARE(Apropo->font().pixelSize(), 10);
    QVERIFY(!Apropo->font().bold());
    const QList<QSize> icons = Apropo->windowIcon().availableSizes();
    QVERIFY2(icons.contains(QSize(16, 16)) && icons.contains(QSize(32, 32)), qPrintable(QDebug::toString(icons)));
}

void TestWindows::aboutLabels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("topLeft");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<Qt::CursorShape>("cursor");

    QTest::newRow("Etiquette5") << "Etiquette5" << QPoint(94, 47) << "Freeware" << 19 << true << Qt::ArrowCursor;
    QTest::newRow("Etiquette2") << "Etiquette2" << QPoint(72, 7) << "Tornafel" << 19 << true << Qt::ArrowCursor;
    QTest::newRow("Etiquette3") << "Etiquette3" << QPoint(98, 85) << "Version  1.00" << 15 << false << Qt::ArrowCursor;
    // The spaces at the end belong to the label's text and count in its width. mailAddress checks
    // that the opened address comes without them.
    QTest::newRow("Label2") << "Label2" << QPoint(80, 144) << "mailto:vorlane@example.org      " << 10 << false
                            << Qt::PointingHandCursor;
    QTest::newRow("Label1") << "Label1" << QPoint(64, 120) << "Un petit jeu de cartes en croix." << 10 << false
                            << Qt::ArrowCursor;
}

void TestWindows::aboutLabels()
{
    QFETCH(QString, name);
    QFETCH(QPoint, topLeft);
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(Qt::CursorShape, cursor);

    auto* label = Apropo->findChild<TLabel*>(name);
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), Apropo->centralWidget());
    QCOMPARE(label->text(), text);
    QCOMPARE(label->pos(), topLeft);
    // Sized to its text in its own font, not left at the designed box.
    QCOMPARE(label->size(), label->sizeHint());
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
    QCOMPARE(label->font().family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(label->font().pixelSize(), pixelSize);
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->cursor().shape(), cursor);
    // True only while the window itself is on screen, which the earlier showing tests see to.
    QVERIFY(label->isVisible());
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    QVERIFY(label->autoFillBackground());
    QCOMPARE(label->palette().color(label->backgroundRole()), aqua);
    QCOMPARE(label->palette().color(QPalette::WindowText), black);
    // A label that grew with its text must still end inside the 306 x 251 client area, or the
    // window would cut it off.
    QVERIFY(QRect(QPoint(), Apropo->centralWidget()->size()).contains(label->geometry()));
}

void TestWindows::aboutPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("topLeft");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<bool>("onlyWhileWinking");

    QTest::newRow("ouvert") << "ouvert" << QPoint(244, 33) << ":/ouvert.png" << false;
    // borgne has the same place and size as ouvert and lies above it, so a wink covers the open
    // face and does not have to hide it.
    QTest::newRow("borgne") << "borgne" << QPoint(244, 33) << ":/borgne.png" << true;
    QTest::newRow("Image1") << "Image1" << QPoint(8, 8) << ":/emblem.png" << false;
}

void TestWindows::aboutPictures()
{
    QFETCH(QString, name);
    QFETCH(QPoint, topLeft);
    QFETCH(QString, resource);
    QFETCH(bool, onlyWhileWinking);

    auto* image = Apropo->findChild<TImage*>(name);
    QVERIFY(image);
    QCOMPARE(image->parentWidget(), Apropo->centralWidget());
    QCOMPARE(image->geometry(), QRect(topLeft, QSize(32, 32)));
    QCOMPARE(image->picture(), resource);
    QVERIFY(!image->stretch());
    const QImage source(resource);
    QVERIFY(!source.isNull());
    // Compared in logical pixels, so the check also holds where the display scale is not 1.
    QCOMPARE(image->pixmap().deviceIndependentSize().toSize(), source.size());
    // The timer may have ticked any number of times by now, so either phase is right. An interval
    // of 200 means the wink is on and borgne must show; at 1000 it must not. The other pictures
    // are expected in both phases.
    QCOMPARE(image->isVisibleTo(Apropo), onlyWhileWinking ? Apropo->Timer1->interval() == 200 : true);
    QCOMPARE(image->focusPolicy(), Qt::NoFocus);
}

void TestWindows::aboutButton()
{
    QPushButton* button = Apropo->ui().commande1;
    QCOMPARE(button->parentWidget(), Apropo->centralWidget());
    QCOMPARE(button->geometry(), QRect(111, 209, 72, 27));
    QCOMPARE(button->text(), QStringLiteral("OK"));
    QCOMPARE(button->font().pixelSize(), 15);
    QVERIFY(button->font().bold());
    QCOMPARE(button->palette().color(QPalette::ButtonText), black);
    QCOMPARE(button->cursor().shape(), Qt::CrossCursor);
    QVERIFY(button->autoDefault());
    QCOMPARE(focusable(Apropo), QStringList{QStringLiteral("commande1")});
    // Later controls are drawn over earlier ones.
    QCOMPARE(widgetChildren(Apropo->centralWidget()),
             (QStringList{"Etiquette5", "Etiquette2", "Etiquette3", "ouvert", "borgne", "Image1", "Label2", "Label1", "commande1"}));
}

void TestWindows::aboutDrawing()
{
    showAbout();
    const QImage client = drawn(Apropo);
    QCOMPARE(client.size(), QSize(306, 251));
    // An empty spot: the button starts only at x 111 and y 209.
    QCOMPARE(QColor(client.pixel(20, 200)), aqua);

    // The emblem's clear parts show the window colour, its lines their own.
    const QImage emblem(":/emblem.png");
    // -1 stands for not found yet, so the scan keeps the first pixel of each kind and the check
    // after it fails if the emblem lacks one.
    QPoint clear(-1, -1), line(-1, -1);
    for (int y = 0; y < emblem.height(); ++y)
        for (int x = 0; x < emblem.width(); ++x) {
            // Only fully clear and fully opaque pixels are of use. A half transparent one would be
            // mixed with the window colour and match neither.
            const int alpha = qAlpha(emblem.pixel(x, y));
            if (alpha == 0 && clear.x() < 0)
                clear = {x, y};
            if (alpha == 255 && line.x() < 0)
                line = {x, y};
        }
    QVERIFY(clear.x() >= 0 && line.x() >= 0);
    // Image1 sits at (8, 8), so the emblem's pixel (3, 5), for example, is found at (11, 13) in
    // the client area.
    QCOMPARE(QColor(client.pixel(QPoint(8, 8) + clear)), aqua);
    QCOMPARE(QColor(client.pixel(QPoint(8, 8) + line)), QColor(emblem.pixel(line)).toRgb());

    // Text in black on the window colour.
    const QRect title = Apropo->ui().Etiquette5->geometry();
    // Starts at the sum for white, 765. The window colour alone gives 0 + 255 + 255 = 510, so a
    // result below 30 can only come from the strokes of the text. The darkest pixel is sought
    // because smoothed edges are lighter than the letters.
    int darkest = 3 * 255;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x) {
            const QColor c(client.pixel(x, y));
            darkest = std::min(darkest, c.red() + c.green() + c.blue());
        }
    QVERIFY2(darkest < 30, qPrintable(QString::number(darkest)));
    // The label's corner lies outside the letters, so it must show the background.
    QCOMPARE(QColor(client.pixel(title.topLeft())), aqua);
}

void TestWindows::aboutDismissed_data()
{
    // 0 means a mouse click on the button, -1 the window's close box, and a positive value is the
    // Qt key to press.
    QTest::addColumn<int>("how");
    QTest::newRow("OK clicked") << 0;
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("close box") << -1;
}

void TestWindows::aboutDismissed()
{
    QFETCH(int, how);
    showAbout();
    const QPoint place = Apropo->pos();
    // The key is sent to the window, which hands it to the focus widget, so the key rows work only
    // if the button has the focus.
    QCOMPARE(QApplication::focusWidget(), Apropo->ui().commande1);
    if (how == 0)
        QTest::mouseClick(Apropo->ui().commande1, Qt::LeftButton);
    else if (how > 0)
        QTest::keyClick(Apropo->windowHandle(), Qt::Key(how));
    else
        QVERIFY(Apropo->close());
    QVERIFY(Apropo->isHidden());
    QCOMPARE(Apropo->pos(), place);
    QCOMPARE(topLevelCount<TApropo>(), 1);
    // Closing only hides the window, and its timer runs on behind it.
    QVERIFY(Apropo->Timer1->isActive());
}

void TestWindows::mailAddress()
{
    showAbout();
    m_mail.opened.clear();
    // Neither the wrong mouse button on the address nor the right one on the plain text beside it
    // may open anything. Both are tried first, while the list is still empty.
    QTest::mouseClick(Apropo->ui().Label2, Qt::RightButton);
    QTest::mouseClick(Apropo->ui().Label1, Qt::LeftButton);
    QVERIFY(m_mail.opened.isEmpty());
    QTest::mouseClick(Apropo->ui().Label2, Qt::LeftButton);
    QCOMPARE(m_mail.opened, QList<QUrl>{QUrl(QStringLiteral("mailto:vorlane@example.org"))});
}

void TestWindows::winkPhase_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("winking");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("nextInterval");
    QTest::addColumn<bool>("nextWinking");
    QTest::addColumn<bool>("nextOpen");

    // The rows show that the interval alone decides. At 200 the wink ends: borgne is hidden,
    // ouvert shown, and the next interval is 1000. At 500, as at 1000, the wink starts: borgne is
    // shown and the next interval is 200.
    QTest::newRow("open eyes: the wink starts") << 1000 << false << true << 200 << true << true;
    QTest::newRow("winking: the wink ends") << 200 << true << true << 1000 << false << true;
    QTest::newRow("200 ms ends the wink, whatever shows") << 200 << false << false << 1000 << false << true;
    QTest::newRow("1000 ms starts the wink, whatever shows") << 1000 << true << true << 200 << true << true;
    QTest::newRow("another interval starts the wink") << 500 << false << true << 200 << true << true;
    // Starting a wink does not touch ouvert, so a hidden open face stays hidden. Only the end of a
    // wink shows it again.
    QTest::newRow("the wink leaves the open face as it is") << 1000 << false << false << 200 << true << false;
}

void TestWindows::winkPhase()
{
    QFETCH(int, interval);
    QFETCH(bool, winking);
    QFETCH(bool, open);
    QFETCH(int, nextInterval);
    QFETCH(bool, nextWinking);
    QFETCH(bool, nextOpen);

    // A failed check returns at once, and the window is shared, so a guard puts the open-eyed
    // state back on each way out.
    auto restore = qScopeGuard([] {
        Apropo->Timer1->setInterval(1000);
        Apropo->ui().borgne->hide();
        Apropo->ui().ouvert->show();
    });
    // No event is handled from here on, so the running timer cannot interfere.
    Apropo->Timer1->setInterval(interval);
    Apropo->ui().borgne->setVisible(winking);
    Apropo->ui().ouvert->setVisible(open);
    // Called directly, so the new phase can be read at once without waiting for a real tick.
    Apropo->Timer1Timer(Apropo->Timer1);
    QCOMPARE(Apropo->Timer1->interval(), nextInterval);
    QCOMPARE(!Apropo->ui().borgne->isHidden(), nextWinking);
    QCOMPARE(!Apropo->ui().ouvert->isHidden(), nextOpen);
    QVERIFY(Apropo->Timer1->isActive());
    QCOMPARE(Apropo->ui().ouvert->pos(), QPoint(244, 33));
    QCOMPARE(Apropo->ui().borgne->pos(), QPoint(244, 33));
}

void TestWindows::winkSequenceAsDrawn()
{
    showAbout();
    const QImage open = rgb(QImage(":/ouvert.png"));
    const QImage wink = rgb(QImage(":/borgne.png"));
    // If both pictures looked alike, the comparisons below would pass without proving anything.
    QVERIFY(open != wink);
    // From the state FormCreate leaves, four ticks: wink, open, wink, open.
    Apropo->Timer1->setInterval(1000);
    Apropo->ui().borgne->hide();
    Apropo->ui().ouvert->show();
    for (int tick = 0; tick < 4; ++tick) {
        Apropo->Timer1Timer(Apropo->Timer1);
        // Ticks 0 and 2 start a wink and leave 200 ms; ticks 1 and 3 end it and leave 1000 ms.
        const bool winking = tick % 2 == 0;
        QCOMPARE(Apropo->Timer1->interval(), winking ? 200 : 1000);
        QCOMPARE(drawn(Apropo).copy(QRect(244, 33, 32, 32)), winking ? wink : open);
    }
}

void TestWindows::timerTicksWhileHidden()
{
    Apropo->Close();
    QVERIFY(Apropo->isHidden());
    QList<int> phases;
    QList<bool> winking;
    // Connected after the window's own handler, so it sees the phase that tick left.
    const auto connection = connect(Apropo->Timer1, &QTimer::timeout, this, [&] {
        phases << Apropo->Timer1->interval();
        winking << !Apropo->ui().borgne->isHidden();
    });
    // The lambda writes to local lists by reference, so the connection must be cut before they go,
    // also when a check fails early. The local name hides QObject's function, hence the qualified
    // call.
    auto disconnect = qScopeGuard([&] { QObject::disconnect(connection); });
    // The spy is connected after the recording lambda, so once it has counted a tick the phase of
    // that tick is already in the lists.
    QSignalSpy ticks(Apropo->Timer1, &QTimer::timeout);
    while (ticks.size() < 3)
        QVERIFY(ticks.wait(5000));
    QCOMPARE(phases.size(), winking.size());
    for (qsizetype i = 0; i < phases.size(); ++i) {
        QVERIFY2(phases[i] == 200 || phases[i] == 1000, qPrintable(QString::number(phases[i])));
        QCOMPARE(winking[i], phases[i] == 200);
        // Neighbouring entries must differ, so the phases alternate. The first may be either,
        // depending on when the timer last ticked.
        if (i > 0)
            QVERIFY(phases[i] != phases[i - 1]);
    }
    QVERIFY(Apropo->isHidden());
}

void TestWindows::timerTicksDuringModalBox()
{
    bool insideBox = false;
    bool ticked = false;
    // Queued beforehand because ShowMessage does not return until the box is closed. The lambda
    // then runs inside the box's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        insideBox = box != nullptr;
        QSignalSpy ticks(Apropo->Timer1, &QTimer::timeout);
        ticked = ticks.wait(5000);
        // Without this the box would stay open and ShowMessage would not come back.
        if (box)
            box->close();
    });
    ShowMessage(QStringLiteral("Gagné"));
    QVERIFY(insideBox);
    QVERIFY(ticked);
}

void TestWindows::timerTicksDuringCardDrag()
{
    Vorlane->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Vorlane));
    QWindow* window = Vorlane->windowHandle();
    // Mouse positions are given in the window's coordinates, so the centre of the card is
    // converted from the card's own.
    const QPoint at = Vorlane->ui().Panel1->mapTo(Vorlane, Vorlane->ui().Panel1->rect().center());
    const QPoint cardAt = Vorlane->ui().Panel1->pos();

    SyntheticMouse mouse;
    bool pressReturned = false;
    bool duringDrag = false;
    bool ticked = false;
    bool released = false;
    // Also queued ahead, because the press does not return while the card is held. If the lambda
    // finds pressReturned still false, it is running inside the drag; had the press returned at
    // once, the flag would already be true.
    QTimer::singleShot(0, this, [&] {
        duringDrag = !pressReturned;
        QSignalSpy ticks(Apropo->Timer1, &QTimer::timeout);
        ticked = ticks.wait(5000);
        // Released where it was pressed, so the card has not moved and its place can be compared
        // at the end.
        mouse.release(window, at);
        released = true;
    });
    // The press starts the move, which holds the event loop until the release.
    mouse.press(window, at);
    pressReturned = true;
    // The lambda uses this function's locals by reference, so the test waits here until it has
    // finished.
    VORLANE_TRY_VERIFY(released);
    QVERIFY(duringDrag);
    QVERIFY(ticked);
    QCOMPARE(Vorlane->ui().Panel1->pos(), cardAt);
}

void TestWindows::finishedFirstShowing()
{
    Vorlane->Voirlaformetermine1Click();
    QVERIFY(QTest::qWaitForWindowExposed(pourgagne));
    QVERIFY(QTest::qWaitForWindowActive(pourgagne));
    // The described place and size are the outer ones, frame included.
    QCOMPARE(pourgagne->frameGeometry(), QRect(336, 188, 409, 361));
    // The inner area is the described box less the frame: with 2 pixels on each side it would be
    // (338, 190) and 405 x 357. The About window differs, as its described size is that of the
    // client area.
    QCOMPARE(pourgagne->geometry(), QRect(336, 188, 409, 361) - pourgagne->windowHandle()->frameMargins());
    QCOMPARE(QApplication::focusWidget(), pourgagne->ui().gagne);
    QCOMPARE(focusable(pourgagne), QStringList{QStringLiteral("gagne")});
    Vorlane->Voirlaformetermine1Click();
    QCOMPARE(topLevelCount<Tpourgagne>(), 1);
}

void TestWindows::finishedWindow()
{
    QCOMPARE(pourgagne->windowTitle(), QStringLiteral("Gagne"));
    QCOMPARE(pourgagne->color(), silver);
    QCOMPARE(pourgagne->centralWidget()->palette().color(QPalette::Window), silver);
    QCOMPARE(pourgagne->font().pixelSize(), 11);
    QVERIFY(!pourgagne->font().bold());
    const QList<QSize> icons = pourgagne->windowIcon().availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48)})
        QVERIFY2(icons.contains(size), qPrintable(QDebug::toString(icons)));
    // Sizeable.
    QVERIFY(pourgagne->minimumSize().width() < 409 && pourgagne->minimumSize().height() < 361);
    QVERIFY(pourgagne->maximumSize().width() > 409 && pourgagne->maximumSize().height() > 361);

    auto* area = qobject_cast<QScrollArea*>(pourgagne->centralWidget());
    QVERIFY(area);
    QCOMPARE(area->widget(), pourgagne->ui().Panel1->parentWidget());
    // A free spot of the scrolled area: below the panel, which ends at y 281, and to the right of
    // the button, which ends at x 241.
    QCOMPARE(QColor(drawn(pourgagne).pixel(300, 300)), silver);
}

void TestWindows::finishedLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");

    // Positions are relative to the parent, so Image1 starts at 8 + 8 = 16 in the client area. Its
    // right and bottom edges, 8 + 369 = 377 and 8 + 265 = 273, are exactly those of the panel,
    // which is why it covers the bevel there.
    QTest::newRow("Panel1") << "Panel1" << "Client" << QRect(8, 8, 377, 273);
    QTest::newRow("Image1") << "Image1" << "Panel1" << QRect(8, 8, 369, 265);
    QTest::newRow("gagne") << "gagne" << "Client" << QRect(88, 288, 153, 25);
}

void TestWindows::finishedLayout()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);

    auto* widget = pourgagne->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->isVisible());

    QCOMPARE(pourgagne->ui().Panel1->caption(), QString());
    QCOMPARE(pourgagne->ui().Panel1->bevelOuter(), TPanel::bvRaised);
    QCOMPARE(pourgagne->ui().Panel1->color(), clBtnFace);
    QVERIFY(pourgagne->ui().Image1->stretch());
    QCOMPARE(pourgagne->ui().gagne->text(), QStringLiteral("Quitter"));
    QCOMPARE(pourgagne->ui().gagne->font().pixelSize(), 16);
    QVERIFY(pourgagne->ui().gagne->font().bold());
    QVERIFY(pourgagne->ui().gagne->autoDefault());
}

void TestWindows::finishedPicture()
{
    const QPixmap& pixmap = pourgagne->ui().Image1->pixmap();
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(369, 265));
    // The pixmap holds real screen pixels: at a display scale of 2 it must be 738 x 530, while its
    // logical size stays 369 x 265.
    QCOMPARE(pixmap.size(), QSize(369, 265) * pixmap.devicePixelRatio());
    const QImage box = rgb(pixmap.toImage());

    // Points inside flat areas of the picture (cards and background), compared with the
    // JPEG as Qt's own reader decodes it.
    const QImage full(":/finished.jpg");
    QVERIFY(!full.isNull());
    // These factors lead from a point in the box to the same point in the full picture. Were the
    // JPEG 738 wide, sx would be 2 and x 16 would be read at 32. The tolerance of 16 allows for
    // the other decoder and the scaling.
    const double sx = double(full.width()) / 369, sy = double(full.height()) / 265;
    const QPoint points[] = {{16, 132}, {331, 138}, {170, 188}, {50, 224}};
    for (const QPoint p : points) {
        const QColor expected(full.pixel(int(p.x() * sx), int(p.y() * sy)));
        const QColor got(box.pixel(p));
        QVERIFY2(near(got, expected, 16),
                 qPrintable(QStringLiteral("at %1,%2: %3, JPEG %4").arg(p.x()).arg(p.y()).arg(describe(got), describe(expected))));
    }
    // Two of the points must differ clearly, so a box filled with one colour cannot pass.
    QVERIFY(!near(QColor(box.pixel(16, 132)), QColor(box.pixel(331, 138)), 16));

    // Drawn in the window, over the panel's bevel at its right and bottom edge.
    showAbout(); // another window in front changes nothing
    const QImage client = drawn(pourgagne);
    // The first point is in the picture's last column and the second in its last row, just where
    // the panel's bevel would show if it were on top.
    for (const QPoint p : {QPoint(368, 100), QPoint(200, 264), QPoint(16, 132)})
        QCOMPARE(QColor(client.pixel(QPoint(16, 16) + p)), QColor(box.pixel(p)));
    // x 8 is the panel's own left edge, 8 pixels before the picture begins.
    QCOMPARE(QColor(client.pixel(8, 100)), clBtnHighlight); // the bevel's left edge shows
}

// The picture is decoded and scaled only when its window first shows, pixel for pixel what
// start-up made before: the JPEG decoded at the smallest scale covering the box, then scaled
// smoothly to it.
void TestWindows::finishedPictureAtFirstShow()
{
    QFile file(QStringLiteral(":/finished.jpg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    // A window of its own, because pourgagne has been shown by earlier tests and its first showing
    // is over.
    Tpourgagne window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const TImage* box = window.ui().Image1;
    const qreal dpr = box->devicePixelRatioF();
    const QSize deviceBox = box->size() * dpr;
    // The expected image goes through the same decoder, box and scaling as the window's, so
    // equality is asked for here, where finishedPicture allows a tolerance. The aspect ratio is
    // ignored because the picture fills its box.
    const QImage expected = rgb(pictures::decodeJpeg(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                               std::size_t(bytes.size())),
                                                     nullptr, deviceBox)
                                    .scaled(deviceBox, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QVERIFY(!expected.isNull());
    QCOMPARE(rgb(box->pixmap().toImage()), expected);
    // Only at a scale of 1 do logical and real pixels coincide, so only then is the drawn window
    // compared as well.
    if (dpr == 1.0)
        QCOMPARE(rgb(window.centralWidget()->grab(QRect(QPoint(16, 16), box->size())).toImage()), expected);
}

void TestWindows::finishedScrollsWhenSmall_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("vertical");

    QTest::newRow("designed size") << QSize(409, 361) << false << false;
    // The controls need 385 x 313. At 300 wide only the width is short, and the 361 of height
    // leaves 48 for the horizontal bar. In the next row 250 is too low, and the vertical bar has
    // 409 - 385 = 24 of width before it would force a second bar.
    QTest::newRow("narrow") << QSize(300, 361) << true << false;
    QTest::newRow("low") << QSize(409, 250) << false << true;
    QTest::newRow("small") << QSize(200, 150) << true << true;
    QTest::newRow("large") << QSize(700, 500) << false << false;
}

void TestWindows::finishedScrollsWhenSmall()
{
    QFETCH(QSize, size);
    QFETCH(bool, horizontal);
    QFETCH(bool, vertical);

    pourgagne->Show();
    QVERIFY(QTest::qWaitForWindowExposed(pourgagne));
    // Later tests use the same window, so its size is put back even if a check fails.
    auto restore = qScopeGuard([] { pourgagne->resize(409, 361); });
    auto* area = qobject_cast<QScrollArea*>(pourgagne->centralWidget());
    pourgagne->resize(size);
    VORLANE_TRY_COMPARE(area->size(), size);
    VORLANE_TRY_COMPARE(area->horizontalScrollBar()->isVisible(), horizontal);
    VORLANE_TRY_COMPARE(area->verticalScrollBar()->isVisible(), vertical);
    // The scroll range is what the controls cover.
    if (horizontal)
        QCOMPARE(area->horizontalScrollBar()->maximum(), 385 - area->viewport()->width());
    // 313 is the bottom of the button, 288 + 25, as 385 is the right edge of the panel, 8 + 377.
    // The range is what the viewport leaves out: with 240 pixels of height it would be 313 - 240 =
    // 73. The viewport is measured because a visible bar takes part of the window.
    if (vertical)
        QCOMPARE(area->verticalScrollBar()->maximum(), 313 - area->viewport()->height());
    // Nothing moves or stretches.
    QCOMPARE(area->widget()->geometry(), QRect(0, 0, 385, 313));
    QCOMPARE(pourgagne->ui().Panel1->geometry(), QRect(8, 8, 377, 273));
    QCOMPARE(pourgagne->ui().Image1->geometry(), QRect(8, 8, 369, 265));
    QCOMPARE(pourgagne->ui().gagne->geometry(), QRect(88, 288, 153, 25));
    QCOMPARE(pourgagne->ui().Image1->pixmap().deviceIndependentSize().toSize(), QSize(369, 265));
}

void TestWindows::finishedQuitKeepsPlace()
{
    for (const bool byKey : {false, true}) {
        Vorlane->Voirlaformetermine1Click();
        QVERIFY(QTest::qWaitForWindowActive(pourgagne));
        // byKey counts as 0 or 1, so the passes use different values: (300, 100) with 420 x 380,
        // then (301, 100) with 420 x 381. The second pass cannot succeed on what the first one
        // left.
        const QPoint place(300 + byKey, 100);
        const QSize size(420, 380 + byKey);
        pourgagne->move(place);
        pourgagne->resize(size);
        VORLANE_TRY_COMPARE(pourgagne->pos(), place);
        VORLANE_TRY_COMPARE(pourgagne->size(), size);
        QCOMPARE(QApplication::focusWidget(), pourgagne->ui().gagne);
        if (byKey)
            QTest::keyClick(pourgagne->windowHandle(), Qt::Key_Return);
        else
            QTest::mouseClick(pourgagne->ui().gagne, Qt::LeftButton);
        // The button only hides this window; the main window goes on and can show it again at the
        // same place and size.
        QVERIFY(pourgagne->isHidden());

        Vorlane->Voirlaformetermine1Click();
        QVERIFY(QTest::qWaitForWindowExposed(pourgagne));
        QCOMPARE(pourgagne->pos(), place);
        QCOMPARE(pourgagne->size(), size);
        QCOMPARE(topLevelCount<Tpourgagne>(), 1);
        pourgagne->Close();
    }
}

void TestWindows::brokenPicture_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<bool>("prepared"); // made ahead on its own thread, as start-up does
    QTest::newRow("picture missing") << false << false;
    QTest::newRow("picture is no JPEG") << true << false;
    QTest::newRow("picture missing, prepared ahead") << false << true;
    QTest::newRow("picture is no JPEG, prepared ahead") << true << true;
}

void TestWindows::brokenPicture()
{
    QFETCH(bool, replaced);
    QFETCH(bool, prepared);
    const QString broken = QStringLiteral(BROKEN_RCC);

    // Takes the built-in pictures away so that the path finds nothing. The guard right after it
    // brings them back for the later tests, and removes the substitute first so that both are not
    // registered under the same path.
    Q_CLEANUP_RESOURCE(assets);
    auto restore = qScopeGuard([&] {
        if (replaced)
            QResource::unregisterResource(broken);
        Q_INIT_RESOURCE(assets);
    });
    QVERIFY(!QFile::exists(QStringLiteral(":/finished.jpg")));
    // With no picture the message must name the path. With a substitute it must hold the decoder's
    // own message, so the cause is not lost on the way.
    QString expected = QStringLiteral(":/finished.jpg");
    if (replaced) {
        QVERIFY(QResource::registerResource(broken));
        QFile file(QStringLiteral(":/finished.jpg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        expected = decoderMessage(file.readAll());
        QVERIFY(!expected.isEmpty());
    }

    QString reason;
    // Called outside the try block: a failure met while preparing ahead must not be thrown here,
    // but has to come out of the constructor like the others.
    if (prepared)
        Tpourgagne::preparePicture();
    try {
        Tpourgagne window;
        // Reached only if the constructor did not throw.
        QFAIL("a window without its picture was built");
    } catch (const std::runtime_error& error) {
        reason = QString::fromStdString(error.what());
    }
    QVERIFY2(reason.contains(expected), qPrintable(reason));
    // Only pourgagne is left, so the failed construction leaves no half-built window behind.
    QCOMPARE(topLevelCount<Tpourgagne>(), 1);
}

// Quit ends the process from inside its handler, so a child runs it.
void TestWindows::quitHidesWindowsThenEndsProcess()
{
    // The parent starts this same test in a child process, checks its report and returns. All that
    // follows the block runs only in the child.
    if (!child::running()) {
        const child::Run run = child::run("quitHidesWindowsThenEndsProcess");
        QVERIFY2(run.ended && run.status == QProcess::NormalExit, run.output.constData());
        QCOMPARE(run.exitCode, 0);
        // Hidden first, then destroyed, the main window last; then the sound, then the exit.
        QCOMPARE(run.steps.join(" | "), QByteArray("quit | hidden Apropo | hidden pourgagne | destroyed pourgagne | "
                                                   "destroyed Apropo | destroyed Vorlane | sound released | toolkit ended | exit"));
        return;
    }
    Vorlane->Show();
    Apropo->Show();
    pourgagne->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Apropo));
    QVERIFY(QTest::qWaitForWindowExposed(pourgagne));
    QuitReport report;
    // Queued so that the handler runs inside exec(), as it does when the player quits.
    QTimer::singleShot(0, Vorlane, [] {
        child::says("quit");
        Vorlane->sortirClick();
        child::says("sortirClick returned");
    });
    QCoreApplication::exec();
    child::says("the event loop ended");
}

VORLANE_TEST_MAIN(TestWindows)
#include "tst_windows.moc"
