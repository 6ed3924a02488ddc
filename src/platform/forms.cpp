// forms.cpp: building, placing, showing and closing the game's windows.
#include "platform/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDynamicPropertyChangeEvent>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <cstdlib>

#include "platform/controls.h"
#include "platform/menus.h"
#include "platform/sound.h"
#include "platform/x11frame.h"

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

FirstPlacement::FirstPlacement(QWidget* window, Mode mode, QPoint designedTopLeft, QSize outerSize, QSize clientSize)
    : m_window(window), m_mode(mode), m_designedTopLeft(designedTopLeft), m_outerSize(outerSize), m_clientSize(clientSize)
{
    window->installEventFilter(this);
}

void FirstPlacement::setMode(Mode mode)
{
    if (!m_shown)
        m_mode = mode;
}

// Without an answer beforehand, a window manager frames the window a few milliseconds after
// it shows; later changes of the frame (or none at all, without a window manager) leave the
// window where it is. Two seconds leave room for a window manager that frames late on a
// loaded machine; after them, a move is the player's own and is kept.
static constexpr qint64 framingTime = 2000;

bool FirstPlacement::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (watched == m_window && !m_shown) {
            m_shown = true;
            m_sinceShown.start();
            place();
            // The native window shows last, when the widget has taken its final size and
            // hints (the message box sets both as it shows): the window manager frames by them.
            if (QWindow* handle = m_window->windowHandle())
                handle->installEventFilter(this);
        } else if (watched != m_window) {
            watched->removeEventFilter(this);
            // Sent before the window maps: there is still time to ask for the frame.
            m_frameBeforeMapping = frameBeforeMapping(m_window);
            if (!m_frameBeforeMapping)
                m_framing = onFraming(m_window, [this] { mend(); });
            place();
            // Framed as asked, the window maps where it belongs: what moves it now is not ours.
            m_settled = m_frameBeforeMapping.has_value();
        }
        break;
    case QEvent::Hide:
        m_hidden = m_shown;
        m_framing.reset();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // A window that sizes itself as it shows (the message box) is placed again by its size.
        mend();
        break;
    default:
        break;
    }
    return false;
}

void FirstPlacement::mend()
{
    if (m_shown && !m_hidden && !m_settled && m_sinceShown.elapsed() < framingTime)
        place();
}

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

void FirstPlacement::place()
{
    const QWindow* handle = m_window->windowHandle();
    const QMargins frame = m_frameBeforeMapping ? *m_frameBeforeMapping
                           : handle              ? handle->frameMargins()
                                                 : QMargins();
    // Qt reads a frame from the window tree while the window is being reparented.
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return;
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    // A window whose description gives no size (the message box) keeps its own.
    const QSize client = m_outerSize.isValid() ? m_outerSize - frameExtra
                         : m_clientSize.isValid() ? m_clientSize
                                                  : m_window->size();
    if (frame == m_appliedFrame && client == m_appliedClient)
        return;
    m_appliedFrame = frame;
    m_appliedClient = client;

    const QSize outer = client + frameExtra;
    QPoint topLeft = m_designedTopLeft;
    if (m_mode == ScreenCenter) {
        const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->geometry() : QRect(QPoint(), outer);
        topLeft = QPoint(area.left() + std::max(0, (area.width() - outer.width()) / 2),
                         area.top() + std::max(0, (area.height() - outer.height()) / 2));
    }
    m_window->setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), client));
}

void openOverMainWindow(QWidget* window)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    const TForm* main = Application ? Application->MainForm() : nullptr;
    if (!main || main == window || !main->windowHandle())
        return;
    // Only the native window's hint: a widget parent would also tie the window's lifetime,
    // stacking and closing to the main window.
    window->winId();
    window->windowHandle()->setTransientParent(main->windowHandle());
}

} // namespace platform

TForm::TForm(QWidget* parent) : QMainWindow(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
}

TForm::~TForm() = default;

void TForm::setPosition(Position position)
{
    m_position = position;
    // A creation handler runs after loaded(): its mode still rules the first showing.
    if (m_placement)
        m_placement->setMode(position == poScreenCenter ? platform::FirstPlacement::ScreenCenter
                                                        : platform::FirstPlacement::Designed);
}

void TForm::setColor(const QColor& color)
{
    m_color = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

// QIcon decodes every file it is given at once; windows that bear the same icons share one.
static QHash<QString, QIcon>& iconsRead()
{
    static QHash<QString, QIcon> icons;
    return icons;
}

void TForm::setIcons(const QString& files)
{
    m_icons = files;
    auto found = iconsRead().constFind(files);
    if (found == iconsRead().constEnd()) {
        QIcon icon;
        for (const QString& file : files.split(',', Qt::SkipEmptyParts))
            icon.addFile(file.trimmed());
        found = iconsRead().insert(files, icon);
    }
    setWindowIcon(*found);
}

void TForm::loaded()
{
    applyFontHeights(this);
    if (auto* bar = qobject_cast<QMenuBar*>(menuWidget())) {
        platform::assignAccessKeys(bar);
        platform::keepMenusOpenOnLateAlt(bar);
    }
    const QSize outer(m_outerWidth, m_outerHeight);
    const QSize client(m_clientWidth, m_clientHeight);
    resize(outer.isValid() && !outer.isEmpty() ? outer : client);
    m_placement = std::make_unique<platform::FirstPlacement>(
        this, m_position == poScreenCenter ? platform::FirstPlacement::ScreenCenter : platform::FirstPlacement::Designed,
        QPoint(m_designLeft, m_designTop), outer.isEmpty() ? QSize() : outer, client.isEmpty() ? QSize() : client);
}

void TForm::Show()
{
    if (!isVisible()) {
        platform::openOverMainWindow(this);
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

TApplication::TApplication()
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

void TApplication::destroyForms()
{
    // The main one last.
    while (!m_forms.empty())
        m_forms.pop_back();
    // Pixmaps go before the application that made them.
    iconsRead().clear();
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

void TApplication::Terminate()
{
    QCoreApplication::exit(0);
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
    // It lives in a frame below that std::exit never returns to, so it is ended only once.
    if (QCoreApplication* toolkit = QCoreApplication::instance())
        toolkit->~QCoreApplication();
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
