// forms.cpp: building, placing, showing and closing the game's windows.
#include "platform/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDynamicPropertyChangeEvent>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>
#include <QtMath>

#include <cstdlib>

#include "platform/accessibility.h"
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

// Where this is not X11, the platform frames the window a few milliseconds after it shows;
// later changes of the frame leave the window where it is. Two seconds leave room for a
// platform that frames late on a loaded machine; after them, a move is the player's own.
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
            // Sent before the window maps: there is still time to ask for the frame. On X11
            // the frame is the window manager's word alone, never Qt's guess: no mend here.
            m_settled = true;
            m_x11 = placeOnX11(m_window, description());
            if (!m_x11) {
                m_settled = false;
                place();
            }
        }
        break;
    case QEvent::Hide:
        // A spontaneous hide leaves the window shown (Qt 6.8 sends one while mutter 48 takes it
        // for minimised before it first maps): its first place goes on.
        if (event->spontaneous() && m_window->isVisible())
            break;
        m_hidden = m_shown;
        m_x11.reset();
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

firstplace::Description FirstPlacement::description() const
{
    firstplace::Description d;
    d.centred = m_mode == ScreenCenter;
    d.designedLeft = m_designedTopLeft.x();
    d.designedTop = m_designedTopLeft.y();
    if (m_outerSize.isValid())
        d.outer = firstplace::Size{m_outerSize.width(), m_outerSize.height()};
    else if (m_clientSize.isValid())
        d.client = firstplace::Size{m_clientSize.width(), m_clientSize.height()};
    return d;
}

// Before the native window shows, and where this is not X11: by the frame Qt knows.
void FirstPlacement::place()
{
    const QWindow* handle = m_window->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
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
    platform::installAccessibleRoles();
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
        // Read as QIcon::addFile would, "@Nx" siblings on dense screens included, but in the
        // format the suffix names: addFile lets Qt guess, which loads every image plugin.
        QIcon icon;
        const int density = qCeil(qApp->devicePixelRatio());
        for (const QString& each : files.split(',', Qt::SkipEmptyParts)) {
            const QString file = each.trimmed();
            icon.addPixmap(QPixmap::fromImage(platform::readShippedImage(file)));
            const QFileInfo info(file);
            for (int n = density; n > 1; --n) {
                const QString dense = info.path() + '/' + info.completeBaseName() + '@' + QString::number(n) + "x." + info.suffix();
                if (QFileInfo::exists(dense)) {
                    icon.addPixmap(QPixmap::fromImage(platform::readShippedImage(dense)));
                    break;
                }
            }
        }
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

namespace {

// The style's arrow for a menu bar too narrow for its menus, read when first drawn. Every menu
// bar's constructor asks for it, and Qt reads it from files without naming their format, which
// loads every image plugin installed to ask each whether it reads them; the arrow seldom shows.
class DeferredIconEngine : public QIconEngine {
public:
    DeferredIconEngine(QStyle* style, QStyle::StandardPixmap which) : m_style(style), m_which(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    const QIcon& icon()
    {
        if (!m_made) {
            m_made = true;
            QStyle* style = m_style ? m_style.data() : QApplication::style();
            m_icon = style->standardIcon(m_which);
        }
        return m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QIcon m_icon;
    bool m_made = false;
};

// The application's own style, with only those two icons deferred.
class DeferredIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (option == nullptr && (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton))
            return QIcon(new DeferredIconEngine(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

TApplication::TApplication()
{
    Application = this;
    // Before any window exists, so that nothing is polished twice; the style itself is the
    // one Qt chose, now inside the proxy.
    if (!qobject_cast<QProxyStyle*>(QApplication::style()))
        QApplication::setStyle(new DeferredIconStyle(QApplication::style()));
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
