// controls.h: the panel, label and picture box that the window descriptions are built from.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QStaticText>
#include <QWidget>

#include <functional>

// The standard colour scheme's system colours that the controls draw with.
inline const QColor clWindowText{0, 0, 0};
inline const QColor clBtnFace{240, 240, 240};
inline const QColor clBtnHighlight{255, 255, 255};
inline const QColor clBtnShadow{128, 128, 128};

// A panel: a face colour, an optional one-pixel raised bevel and a caption centred on
// one line. Presses of every button are reported, never passed on to what lies below; a
// click is a press and release of the primary button inside it. A panel never raises itself.
// A panel on another panel (a card on the board) draws its face once into a pixmap that
// every paint copies.
class TPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(Bevel bevelOuter READ bevelOuter WRITE setBevelOuter)

public:
    enum Bevel { bvNone, bvRaised };
    Q_ENUM(Bevel)

    explicit TPanel(QWidget* parent = nullptr);

    QString caption() const { return m_caption.text(); }
    void setCaption(const QString& caption);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color);
    Bevel bevelOuter() const { return m_bevel; }
    void setBevelOuter(Bevel bevel);

    // Position relative to the parent's client area; setting one moves the panel at once.
    int left() const { return x(); }
    void setLeft(int left) { move(left, y()); }
    int top() const { return y(); }
    void setTop(int top) { move(x(), top); }

    // Delivers a window message to the panel and returns when it is handled; only the
    // system command that starts the interactive move is understood, and it returns when
    // the move ends.
    long Perform(unsigned msg, unsigned long wParam, long lParam);

signals:
    void MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Click(QObject* Sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void press(QMouseEvent* event);
    void layOutCaption();
    void ensureCaptionLaidOut();
    void updateOnPanel();
    void paintFace(QPainter& painter) const;
    void paintFaceOnDevicePixels(QPainter& painter, const QTransform& toDevice, const QRect& pixels) const;

    QStaticText m_caption;
    QPointF m_captionPos;
    bool m_captionStale = false;
    QColor m_color = clBtnFace;
    QColor m_fontColor = clWindowText;
    Bevel m_bevel = bvRaised;
    QPixmap m_face; // null until painted, and after any change of what it shows
    QPointF m_pressAt; // where the press took the panel, in its own coordinates
    Qt::MouseButton m_pressButton = Qt::NoButton;
    bool m_pressed = false;
    bool m_onPanel = false;
};

namespace accessibility {
class Announcement;
}

// A label that sizes itself to its text on one line, while its window shows (a window that
// shows sizes its hidden labels with fitText()), and paints its parent's background. A press
// and release of the primary button inside it is a click.
// An announced label is spoken by a screen reader, whatever has the focus, each time its text
// is set while it shows and each time it is shown again, after it was hidden, while its window
// shows: the texts of the labels whose buddy it is, then its own.
class TLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool announced READ announced WRITE setAnnounced)

public:
    explicit TLabel(QWidget* parent = nullptr);

    bool announced() const { return m_announcement != nullptr; }
    void setAnnounced(bool announced);
    // What a screen reader is told when the label is announced.
    QString spokenText() const;
    // Words told before the others at every announcement from now on; empty: none.
    void setSpokenBefore(const QString& words) { m_spokenBefore = words; }

    // Hides QLabel::setText so that every change of text, the description's included,
    // resizes the label.
    void setText(const QString& text);
    // Sizes the label to its text now.
    void fitText();

signals:
    void Click(QObject* Sender);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void adjustToText();
    void announce();

    bool m_pressed = false;
    bool m_hidden = false; // hidden by itself, not with its window
    QString m_spokenBefore;
    accessibility::Announcement* m_announcement = nullptr; // a child, while announced
};

// A picture box: a picture stretched to the box, or drawn at its natural size from the
// top-left corner. The picture is scaled once, at the screen's pixel density, and a
// picture with "@Nx" siblings takes the densest for the screen, as icons do. A named picture is read
// when it is first needed (painted or asked for), so that a description setting the
// picture and then the stretch reads and scales it once. A stretched picture shipped already
// squeezed to the box in device pixels ("name-73x73.png" beside "name.png") is drawn unscaled.
class TImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture WRITE setPicture)
    Q_PROPERTY(bool stretch READ stretch WRITE setStretch)

public:
    explicit TImage(QWidget* parent = nullptr);

    QString picture() const { return m_picture; }
    void setPicture(const QString& resource);
    bool stretch() const { return m_stretch; }
    void setStretch(bool stretch);
    // Sets the picture from an image in memory: it is scaled at once and not kept.
    void setImage(const QImage& image);
    // Sets the picture from a maker called when the picture is first needed (painted or
    // asked for), and again only for another size or density: a window built hidden then
    // decodes and scales nothing until it shows.
    void setImageSource(std::function<QImage()> source);

    // What is drawn, at the current pixel ratio (tests look at it).
    const QPixmap& pixmap() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The named picture has changed, or must be drawn at another size or density.
    void invalidate();
    void rebuild() const;

    QString m_picture;
    std::function<QImage()> m_source;
    bool m_stretch = false;
    mutable QPixmap m_pixmap;
    mutable bool m_stale = false;
    QSize m_deviceBox; // the device pixels of a stretched box at a fractional scale, once painted
};
