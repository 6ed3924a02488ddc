// firstplacement.h: a top-level window's first place on Qt's side, X11 or not.
#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QSize>

#include "placement/firstplace.h"

#include <memory>

class QWidget;

namespace placement {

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
    bool m_nativeShown = false;
    QElapsedTimer m_sinceShown;
};

// Where the compositor places every window itself (Qt's Wayland platforms), makes `window`
// transient for `main`, so that it opens over the game; where the game places its windows
// (X11) it changes nothing. Call before the window first shows.
void openOver(QWidget* window, const QWidget* main);

} // namespace placement
