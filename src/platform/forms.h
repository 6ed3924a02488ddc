// forms.h: windows built from their descriptions, and the application that owns them.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QSize>
#include <QString>

#include "platform/firstplace.h"

#include <memory>
#include <optional>
#include <vector>

// The application title: the program's file name without its folder, cut at the first
// dot, every character after the first in lower case.
QString applicationTitle(const QString& programPath);

namespace platform {

// Puts a top-level window at its place the first time it shows: centred on the screen by
// its outer size (frame and title bar included, never above or left of the screen), or at a
// designed outer position. On X11 the window manager is asked for the frame before the window
// maps, so that it maps at its place; one that cannot tell beforehand gets the place mended
// before the window first draws (x11frame.h). Then the place is left to the player.
class FirstPlacement : public QObject {
public:
    enum Mode { Designed, ScreenCenter };
    FirstPlacement(QWidget* window, Mode mode, QPoint designedTopLeft, QSize outerSize, QSize clientSize);
    // Until the first showing the mode may still change.
    void setMode(Mode mode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    firstplace::Description description() const;
    void place();
    void mend();

    QWidget* m_window;
    Mode m_mode;
    QPoint m_designedTopLeft;
    QSize m_outerSize;  // when the description gives the outer size
    QSize m_clientSize; // when it gives the client size
    std::unique_ptr<QObject> m_x11;
    QMargins m_appliedFrame{-1, -1, -1, -1};
    QSize m_appliedClient;
    bool m_shown = false;
    bool m_hidden = false; // once hidden, the first showing is over
    bool m_settled = false;
    QElapsedTimer m_sinceShown;
};

// While a window is built, gives each widget the font height its description sets as soon
// as it is set, so that no text is laid out, and no font loaded, for the font before it;
// applyFontHeights() after the build then finds nothing left to change.
class FontHeightsAsSet : public QObject {
public:
    FontHeightsAsSet();
    ~FontHeightsAsSet() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Where the compositor places every window itself (Qt's Wayland platforms), makes `window`
// transient for the main window, so that it opens over the game; where the game places its
// windows (X11) it changes nothing. Call before the window first shows.
void openOverMainWindow(QWidget* window);

} // namespace platform

// A window of the game. Its description sets the properties below; the application
// finishes building it, then raises its creation event.
class TForm : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(Position position READ position WRITE setPosition)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(int designLeft MEMBER m_designLeft)
    Q_PROPERTY(int designTop MEMBER m_designTop)
    Q_PROPERTY(int outerWidth MEMBER m_outerWidth)
    Q_PROPERTY(int outerHeight MEMBER m_outerHeight)
    Q_PROPERTY(int clientWidth MEMBER m_clientWidth)
    Q_PROPERTY(int clientHeight MEMBER m_clientHeight)
    Q_PROPERTY(QString icons READ icons WRITE setIcons)

public:
    enum Position { poDesigned, poScreenCenter };
    Q_ENUM(Position)

    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    Position position() const { return m_position; }
    void setPosition(Position position);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QString icons() const { return m_icons; }
    void setIcons(const QString& files);

    // Shows a hidden window in front and active; brings a visible one to the front.
    void Show();
    // The main window's Close ends the program; any other window's hides it.
    void Close();

    // Completes what the description cannot say in Qt's terms; the application calls it
    // once, after the constructor.
    void loaded();

signals:
    void Create(QObject* Sender);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Position m_position = poDesigned;
    QColor m_color;
    QString m_icons;
    int m_designLeft = 0;
    int m_designTop = 0;
    int m_outerWidth = 0;
    int m_outerHeight = 0;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    std::unique_ptr<platform::FirstPlacement> m_placement;
};

// Owns the windows for the life of the process; the first one created is the main window.
// Each window clears its own program-wide reference when it is destroyed.
class TApplication {
public:
    TApplication();
    ~TApplication();

    template <class Form>
    void CreateForm(Form*& reference)
    {
        {
            const platform::FontHeightsAsSet fontHeights;
            reference = new Form();
        }
        adopt(reference);
        emit reference->Create(reference);
    }

    TForm* MainForm() const { return m_forms.empty() ? nullptr : m_forms.front().get(); }
    QString Title() const;

    // Shows the main window and dispatches events until the application is told to end.
    int Run();
    // Ends the process at once, from inside the handler that calls it: the windows are
    // destroyed, the sound stops, every module's shutdown runs, and nothing that called the
    // handler runs on.
    [[noreturn]] void Halt(int exitCode = 0);

private:
    void adopt(TForm* form);
    void destroyForms();

    std::vector<std::unique_ptr<TForm>> m_forms;
};

extern TApplication* Application;

// Sets the pixel height of every font that a description gives with a negative height
// (the character height without internal leading), parents before children.
void applyFontHeights(QWidget* root);
