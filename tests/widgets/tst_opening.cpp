// tst_opening.cpp: what a screen reader is told of the focus as a menu's item opens a window,
// and as a menu closes on nothing.
#include "accessibility/opening.h"

#include <QAccessible>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

namespace {

// The focus events the screen reader's side received, by the object they name.
std::vector<const QObject*> told;

void record(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::Focus)
        told.push_back(event->object());
}

} // namespace

class TestOpening : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
        QSKIP("Qt before 6.8 hands an update handler nothing where no screen reader can listen (offscreen)");
#endif
        QAccessible::installUpdateHandler(record);
        // Chained in front of the recorder, as in front of Qt's bridge in the game.
        accessibility::presentOpeningWindowsOnce();
        m_main.setLayout(new QVBoxLayout);
        m_main.layout()->addWidget(&m_button);
        m_main.show();
        m_main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_main));
        m_button.setFocus();
    }

    void init() { told.clear(); }

    // A focus that does not come back from a menu is told at once, and so are menus.
    void toldAtOnce()
    {
        tell(&m_button);
        tell(&m_menu);
        QCOMPARE(told, (std::vector<const QObject*>{&m_button, &m_menu}));
        QCoreApplication::processEvents();
        QCOMPARE(told, (std::vector<const QObject*>{&m_button, &m_menu}));
    }

    // The menu closed on nothing: the focus it gave back is told, one turn late.
    void backFromAMenu()
    {
        tell(&m_menu);
        tell(&m_button);
        QCOMPARE(told, (std::vector<const QObject*>{&m_menu}));
        QCoreApplication::processEvents();
        QCOMPARE(told, (std::vector<const QObject*>{&m_menu, &m_button}));
    }

    // The item opened a window: the main window's focus, back for a moment, is never told; the
    // window's own is.
    void itemOpensAWindow()
    {
        tell(&m_menu);
        tell(&m_button);
        QDialog opened(&m_main);
        QPushButton inside(&opened);
        opened.show();
        opened.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&opened));
        inside.setFocus(); // told by Qt
        QCoreApplication::processEvents();
        QCOMPARE(told, (std::vector<const QObject*>{&m_menu, &inside}));
        opened.hide();
        m_main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_main));
        m_button.setFocus();
    }

private:
    static void tell(QObject* object)
    {
        QAccessibleEvent event(object, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }

    QWidget m_main;
    QPushButton m_button{QStringLiteral("Arrêter la musique")};
    QMenu m_menu;
};

QTEST_MAIN(TestOpening)
#include "tst_opening.moc"
