// mouse.h: a mouse that reaches a window through the window system's entry, as a real one does.
#pragma once

#include <QTest>
#include <QWindow>

// QtTest's own entry to the window system, called directly so that the test sets the time
// stamps, which decide what is a double click.
class SyntheticMouse {
public:
    // The first event is stamped 20 ms after `clock`.
    explicit SyntheticMouse(int clock = 100000) : m_time(clock) {}

    // One event at a point in the window's own coordinates, 20 ms after the one before.
    void send(QWindow* window, const QPoint& local, Qt::MouseButtons state, QEvent::Type type,
              Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        m_time += 20;
        qt_handleMouseEvent(window, local, window->mapToGlobal(local), state, button, type, mods, m_time);
    }

    void press(QWindow* window, const QPoint& local, Qt::MouseButton button = Qt::LeftButton)
    {
        send(window, local, button, QEvent::MouseButtonPress, button);
    }

    void release(QWindow* window, const QPoint& local, Qt::MouseButton button = Qt::LeftButton)
    {
        send(window, local, {}, QEvent::MouseButtonRelease, button);
    }

    // Lets enough time pass that the next press is not part of a double click.
    void pause() { m_time += 1000; }

private:
    int m_time;
};
