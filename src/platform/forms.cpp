// forms.cpp: building, placing, showing and closing the game's windows.
#include "platform/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDynamicPropertyChangeEvent>
#include <QFileInfo>
#include <QMenuBar>

#include <cstdlib>

#include "accessibility/accessibility.h"
#include "accessibility/latealt.h"
#include "accessibility/opening.h"
#include "pictures/shipped.h"
#include "placement/firstplacement.h"
#include "platform/contrast.h"
#include "platform/controls.h"
#include "platform/menus.h"
#include "platform/sound.h"

TApplication* Application = nullptr;

static void applyFontHeight(QWidget* widget);

QString applicationTitle(const QString& programPath)
{
    QString name = QFileInfo(programPath).fileName();
    const qsizetype dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

namespace platform {

FontHeightsAsSet::FontHeightsAsSet()
{
    qApp->installEventFilter(this);
}

FontHeightsAsSet::~FontHeightsAsSet()
{
    qApp->removeEventFilter(this);
}

bool FontHeightsAsSet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::DynamicPropertyChange && watched->isWidgetType()
        && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "fontHeight")
        applyFontHeight(static_cast<QWidget*>(watched));
    return false;
}

} // namespace platform

TForm::TForm(QWidget* parent) : QMainWindow(parent)
{
    accessibility::installAccessibleRoles();
    accessibility::presentOpeningWindowsOnce();
    setContextMenuPolicy(Qt::NoContextMenu);
}

TForm::~TForm() = default;

void TForm::setPosition(Position position)
{
    m_position = position;
    // A creation handler runs after loaded(): its mode still rules the first showing.
    if (m_placement)
        m_placement->setMode(position == poScreenCenter ? placement::FirstPlacement::ScreenCenter
                                                        : placement::FirstPlacement::Designed);
}

void TForm::setColor(const QColor& color)
{
    m_color = color;
    applyGround();
}

// The description's ground colour is the client area's: the menu bar, like the frame, is the
// system's, and shares the ground only while the system's menu text stands out from it. Text
// left in the system's colour takes the standard scheme's where the system's would not stand
// out from the fixed ground (a dark scheme's light text on white). The form's own palette
// stays the system's, with what the description sets, so that each change of scheme is
// weighed anew.
void TForm::applyGround()
{
    QWidget* client = centralWidget();
    if (!m_color.isValid() || !client)
        return;
    const QPalette system = palette();
    const auto standsOut = [&](QPalette::ColorGroup group, QPalette::ColorRole role) {
        return platform::contrastRatio(system.color(group, role), m_color) >= platform::readableContrast;
    };
    QPalette ground;
    ground.setColor(QPalette::Window, m_color);
    ground.setColor(QPalette::Base, m_color);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
            if (!standsOut(group, role))
                ground.setColor(group, role, clWindowText);
    client->setPalette(ground);
    client->setAutoFillBackground(true);

    if (QWidget* bar = menuWidget()) {
        QPalette barGround;
        bool reads = true;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            reads = reads && standsOut(group, QPalette::ButtonText) && standsOut(group, QPalette::WindowText);
        if (reads) {
            barGround.setColor(QPalette::Window, m_color);
            barGround.setColor(QPalette::Base, m_color);
        }
        bar->setPalette(barGround);
    }
}

void TForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyGround();
    QMainWindow::changeEvent(event);
}

void TForm::setIcons(const QString& files)
{
    m_icons = files;
    setWindowIcon(pictures::readIcons(files));
}

void TForm::loaded()
{
    applyGround();
    applyFontHeights(this);
    if (auto* bar = qobject_cast<QMenuBar*>(menuWidget())) {
        platform::assignAccessKeys(bar);
        accessibility::keepMenusOpenOnLateAlt(bar);
    }
    platform::keepFocusOnFirstControl(this);
    const QSize outer(m_outerWidth, m_outerHeight);
    const QSize client(m_clientWidth, m_clientHeight);
    resize(outer.isValid() && !outer.isEmpty() ? outer : client);
    m_placement = std::make_unique<placement::FirstPlacement>(
        this, m_position == poScreenCenter ? placement::FirstPlacement::ScreenCenter : placement::FirstPlacement::Designed,
        QPoint(m_designLeft, m_designTop), outer.isEmpty() ? QSize() : outer, client.isEmpty() ? QSize() : client);
}

void TForm::Show()
{
    if (!isVisible()) {
        placement::openOver(this, Application ? Application->MainForm() : nullptr);
        show();
    }
    raise();
    activateWindow();
}

void TForm::Close()
{
    close();
}

// Labels are sized to their text only on a window that shows, the hidden ones too, so that
// showing one later changes nothing.
void TForm::showEvent(QShowEvent* event)
{
    for (TLabel* label : findChildren<TLabel*>())
        label->fitText();
    QMainWindow::showEvent(event);
}

void TForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (Application && Application->MainForm() == this)
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

TApplication::TApplication(std::unique_ptr<QApplication> toolkit) : m_toolkit(std::move(toolkit))
{
    Application = this;
    // Closing the main window ends the program, whatever else is showing.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication()
{
    destroyForms();
    if (Application == this)
        Application = nullptr;
}

std::unique_ptr<QApplication> TApplication::releaseToolkit()
{
    return std::move(m_toolkit);
}

void TApplication::destroyForms()
{
    // The main one last.
    while (!m_forms.empty())
        m_forms.pop_back();
    pictures::forgetIcons();
}

void TApplication::adopt(TForm* form)
{
    m_forms.emplace_back(form);
    form->loaded();
    if (m_forms.size() == 1)
        QGuiApplication::setWindowIcon(form->windowIcon());
}

QString TApplication::Title() const
{
    return applicationTitle(QCoreApplication::applicationFilePath());
}

int TApplication::Run()
{
    if (TForm* main = MainForm())
        main->Show();
    return QCoreApplication::exec();
}

void TApplication::Halt(int exitCode)
{
    // The handlers below this one on the stack (a card's press handler waiting in the move's
    // loop) never resume: an exit that unwound them would score the held card and play.
    destroyForms();
    // The sound stops now, not in the audio layer's exit handler, which runs after the
    // toolkit's statics have gone.
    platform::shutdownAudio();
    // The toolkit's application object ends here, as at the end of the event loop, before the
    // libraries' statics: left alive it keeps the fonts and the display connection to itself.
    m_toolkit.reset();
    std::exit(exitCode);
}

static void applyFontHeight(QWidget* widget)
{
    const QVariant height = widget->property("fontHeight");
    if (height.isValid() && height.toInt() < 0) {
        QFont font = widget->font();
        font.setPixelSize(-height.toInt());
        widget->setFont(font);
    }
}

void applyFontHeights(QWidget* root)
{
    applyFontHeight(root);
    for (QObject* child : root->children())
        if (child->isWidgetType())
            applyFontHeights(static_cast<QWidget*>(child));
}
