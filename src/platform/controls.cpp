// controls.cpp: drawing and mouse handling of the panel, label and picture box.
#include "platform/controls.h"

#include "accessibility/accessibility.h"
#include "pictures/shipped.h"
#include "platform/move.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

TPanel::TPanel(QWidget* parent) : QWidget(parent)
{
    // The face covers the whole panel: Qt then paints nothing below it, and a card moving
    // under a mask or another card is drawn only where it shows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    updateOnPanel();
    setFocusPolicy(Qt::NoFocus);
    // A right press must neither open a menu nor reach the window behind.
    setContextMenuPolicy(Qt::PreventContextMenu);
    m_caption.setTextFormat(Qt::PlainText);
}

void TPanel::setCaption(const QString& caption)
{
    m_caption.setText(caption);
    layOutCaption();
    m_face = QPixmap();
    update();
}

void TPanel::setColor(const QColor& color)
{
    m_color = color;
    m_face = QPixmap();
    update();
}

void TPanel::setFontColor(const QColor& color)
{
    m_fontColor = color;
    m_face = QPixmap();
    update();
}

void TPanel::setBevelOuter(Bevel bevel)
{
    m_bevel = bevel;
    m_face = QPixmap();
    update();
}

// The caption is laid out once per text, font or size change, never while the panel moves,
// and only when it is first painted: a window being built sets a caption before the font
// it is drawn in, and a hidden window need not load its fonts at all.
void TPanel::layOutCaption()
{
    m_captionStale = !m_caption.text().isEmpty();
}

void TPanel::ensureCaptionLaidOut()
{
    if (!m_captionStale)
        return;
    m_captionStale = false;
    m_caption.prepare(QTransform(), font());
    const QSizeF size = m_caption.size();
    m_captionPos = QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
}

void TPanel::updateOnPanel()
{
    m_onPanel = qobject_cast<TPanel*>(parentWidget()) != nullptr;
}

void TPanel::paintEvent(QPaintEvent*)
{
    ensureCaptionLaidOut();
    QPainter painter(this);
    const qreal dpr = devicePixelRatioF();
    // Only a panel on a panel repaints whenever a card passes over or under it. A plain face
    // is one fill, cheaper than a copy; at a fractional pixel ratio a copy would land its
    // edges on other device pixels than drawing does.
    if (!m_onPanel || (m_bevel == bvNone && m_caption.text().isEmpty())
        || dpr != std::floor(dpr)) {
        paintFace(painter);
        return;
    }
    if (m_face.isNull() || m_face.devicePixelRatio() != dpr || m_face.deviceIndependentSize().toSize() != size()) {
        m_face = QPixmap(size() * dpr);
        m_face.setDevicePixelRatio(dpr);
        QPainter face(&m_face);
        paintFace(face);
    }
    painter.drawPixmap(0, 0, m_face);
}

// At a fractional scale Qt gives a widget the device pixels between its corners, each rounded:
// one more or one fewer than its size scaled, as its place falls. Returns those pixels for the
// painter's widget, or an empty rectangle at a whole scale (or under a rotation).
static QRect devicePixels(const QTransform& toDevice, QSize size)
{
    const qreal scale = toDevice.m11();
    if (scale == std::floor(scale) || toDevice.type() > QTransform::TxScale)
        return QRect();
    const QPointF topLeft = toDevice.map(QPointF(0, 0));
    const QPointF bottomRight = toDevice.map(QPointF(size.width(), size.height()));
    return QRect(QPoint(qRound(topLeft.x()), qRound(topLeft.y())),
                 QPoint(qRound(bottomRight.x()) - 1, qRound(bottomRight.y()) - 1));
}

void TPanel::paintFace(QPainter& painter) const
{
    const QTransform toDevice = painter.deviceTransform();
    if (const QRect pixels = devicePixels(toDevice, size()); !pixels.isEmpty()) {
        paintFaceOnDevicePixels(painter, toDevice, pixels);
        return;
    }
    const QRect r = rect();
    painter.fillRect(r, m_color);
    if (m_bevel == bvRaised) {
        painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), clBtnHighlight);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), clBtnHighlight);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), clBtnShadow);
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), clBtnShadow);
    }
    if (!m_caption.text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(m_fontColor);
        painter.drawStaticText(m_captionPos, m_caption);
    }
}

// At a fractional scale a card is 109 or 110 device pixels high at 1.5, as its corners round
// (devicePixels), and two cards one pixel over each other overlap by one or two device pixels.
// Drawn as at 1, their one-pixel bevels came out one device pixel wide on some strips between
// cards and two on others. Here the shadow is one pixel rounded to device pixels, and the
// highlight never wider than the overlap with a card one pixel over it: whichever of two such
// cards lies on top, the strip between them is as wide as the shadow. The caption starts on a
// whole device pixel.
void TPanel::paintFaceOnDevicePixels(QPainter& painter, const QTransform& toDevice, const QRect& r) const
{
    const qreal scale = toDevice.m11();
    // Where a panel one pixel over this one would begin.
    const QPoint overlapped = r.bottomRight() - devicePixels(toDevice, size() - QSize(1, 1)).bottomRight();
    const int shadow = std::max(1, qRound(scale));
    const int highLeft = std::min(shadow, overlapped.x());
    const int highTop = std::min(shadow, overlapped.y());
    painter.save();
    painter.setWorldTransform(toDevice.inverted(), true);
    painter.fillRect(r, m_color);
    if (m_bevel == bvRaised) {
        painter.fillRect(QRect(r.left(), r.top(), r.width() - shadow, highTop), clBtnHighlight);
        painter.fillRect(QRect(r.left(), r.top(), highLeft, r.height() - shadow), clBtnHighlight);
        painter.fillRect(QRect(r.left(), r.bottom() + 1 - shadow, r.width(), shadow), clBtnShadow);
        painter.fillRect(QRect(r.right() + 1 - shadow, r.top(), shadow, r.height()), clBtnShadow);
    }
    if (!m_caption.text().isEmpty()) {
        const QPointF at = QPointF(r.topLeft()) + m_captionPos * scale;
        painter.setWorldTransform(QTransform::fromScale(scale, scale) * QTransform::fromTranslate(qRound(at.x()), qRound(at.y()))
                                  * toDevice.inverted());
        painter.setFont(font());
        painter.setPen(m_fontColor);
        painter.drawStaticText(QPointF(), m_caption);
    }
    painter.restore();
}

void TPanel::press(QMouseEvent* event)
{
    event->accept();
    m_pressed = true;
    m_pressAt = event->position();
    m_pressButton = event->button();
    const QPoint at = event->position().toPoint();
    emit MouseDown(this, event->button(), event->modifiers(), at.x(), at.y());
}

void TPanel::mousePressEvent(QMouseEvent* event)
{
    press(event);
}

// The second press of a double click arrives as a double-click event: it is a press all the same.
void TPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    press(event);
}

void TPanel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const bool click = m_pressed && event->button() == Qt::LeftButton && m_pressButton == Qt::LeftButton
                       && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        emit Click(this);
}

void TPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        layOutCaption();
        m_face = QPixmap();
    } else if (event->type() == QEvent::ParentChange) {
        updateOnPanel();
    }
    QWidget::changeEvent(event);
}

void TPanel::resizeEvent(QResizeEvent* event)
{
    layOutCaption();
    QWidget::resizeEvent(event);
}

long TPanel::Perform(unsigned msg, unsigned long wParam, long)
{
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MOVE && m_pressed) {
        // The move swallows the release, so the press ends here.
        m_pressed = false;
        platform::runInteractiveMove(this, m_pressAt, m_pressButton);
    }
    return 0;
}

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setMargin(0);
}

void TLabel::setText(const QString& text)
{
    QLabel::setText(text);
    adjustToText();
    // Set while its window is built, the text is not news.
    if (isVisible())
        announce();
}

void TLabel::setAnnounced(bool announced)
{
    if (announced == this->announced())
        return;
    if (announced) {
        m_announcement = new accessibility::Announcement(this);
    } else {
        delete m_announcement;
        m_announcement = nullptr;
    }
}

QString TLabel::spokenText() const
{
    QStringList parts;
    if (!m_spokenBefore.isEmpty())
        parts << m_spokenBefore;
    if (parentWidget())
        for (const QLabel* label : parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->buddy() == this)
                parts << label->text().trimmed();
    parts << text().trimmed();
    return parts.join(u' ');
}

void TLabel::announce()
{
    if (m_announcement)
        m_announcement->announce(spokenText());
}

// While its window is hidden a label keeps its size: a window being built changes the font
// after the text, and a hidden window need not measure any text (nor load its fonts).
// Showing the window sizes it.
void TLabel::adjustToText()
{
    if (window()->isVisible())
        adjustSize();
}

void TLabel::fitText()
{
    adjustSize();
}

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        adjustToText();
}

bool TLabel::event(QEvent* event)
{
    if (event->type() == QEvent::Show)
        adjustSize();
    // Shown again after it was hidden, not along with its window (which shows its children).
    if (event->type() == QEvent::ShowToParent) {
        if (m_hidden && window()->isVisible())
            announce();
        m_hidden = false;
    } else if (event->type() == QEvent::HideToParent) {
        m_hidden = true;
        if (m_announcement)
            m_announcement->withdraw();
    }
    return QLabel::event(event);
}

void TLabel::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit Click(this);
}

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    // Every paint covers the box (see paintEvent), so Qt draws nothing below it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::setPicture(const QString& resource)
{
    // An empty name keeps what was drawn, so what was pending is drawn first.
    if (resource.isEmpty() && m_stale)
        rebuild();
    m_picture = resource;
    m_source = nullptr;
    invalidate();
}

void TImage::setImageSource(std::function<QImage()> source)
{
    m_picture.clear();
    m_source = std::move(source);
    m_pixmap = QPixmap();
    invalidate();
}

void TImage::setStretch(bool stretch)
{
    m_stretch = stretch;
    invalidate();
}

void TImage::setImage(const QImage& image)
{
    m_picture.clear();
    m_source = nullptr;
    m_stale = false;
    const qreal dpr = devicePixelRatioF();
    const QSize target = m_stretch ? size() * dpr : image.size();
    m_pixmap = QPixmap::fromImage(m_stretch ? image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : image);
    m_pixmap.setDevicePixelRatio(m_stretch ? dpr : 1.0);
    update();
}

void TImage::invalidate()
{
    if (m_picture.isEmpty() && !m_source)
        return;
    m_stale = true;
    update();
}

const QPixmap& TImage::pixmap() const
{
    if (m_stale)
        rebuild();
    return m_pixmap;
}

void TImage::rebuild() const
{
    m_stale = false;
    if (m_picture.isEmpty() && !m_source)
        return;
    const qreal dpr = devicePixelRatioF();
    const QSize box = m_deviceBox.isValid() ? m_deviceBox : size() * dpr;
    if (m_stretch && !m_source) {
        // A picture shipped already squeezed into the box, "name-73x73.png", is read as it is.
        const QImage image = pictures::readSqueezed(m_picture, box);
        if (!image.isNull()) {
            m_pixmap = QPixmap::fromImage(image);
            m_pixmap.setDevicePixelRatio(dpr);
            return;
        }
    }
    const pictures::Dense read = m_source ? pictures::Dense{m_source(), 1} : pictures::readDensest(m_picture, dpr);
    const QImage& image = read.image;
    if (image.isNull()) {
        m_pixmap = QPixmap();
    } else if (m_stretch) {
        m_pixmap = QPixmap::fromImage(image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_pixmap.setDevicePixelRatio(dpr);
    } else {
        m_pixmap = QPixmap::fromImage(image);
        m_pixmap.setDevicePixelRatio(read.ratio);
    }
}

void TImage::resizeEvent(QResizeEvent* event)
{
    m_deviceBox = QSize();
    if (m_stretch && m_pixmap.deviceIndependentSize().toSize() != size())
        invalidate();
    QWidget::resizeEvent(event);
}

// Moving to a screen of another density redraws the picture from its source. Before Qt 6.6,
// which has DevicePixelRatioChange, a widget learns of a new screen only through an internal
// event (checked on Qt 6.4.2, widgets.tst_screenchange).
bool TImage::event(QEvent* event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    constexpr QEvent::Type densityChange = QEvent::DevicePixelRatioChange;
#else
    constexpr QEvent::Type densityChange = QEvent::ScreenChangeInternal;
#endif
    if (event->type() == densityChange && m_pixmap.devicePixelRatio() != devicePixelRatioF())
        invalidate();
    return QWidget::event(event);
}

void TImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // At a fractional scale a stretched picture fills the device pixels Qt gives the box, one
    // more or fewer than its size scaled (devicePixels), unscaled from there.
    const QTransform toDevice = painter.deviceTransform();
    if (const QRect pixels = devicePixels(toDevice, size()); m_stretch && !pixels.isEmpty()) {
        if (m_deviceBox != pixels.size()) {
            m_deviceBox = pixels.size();
            rebuild();
        }
        const QPixmap& picture = pixmap();
        painter.setWorldTransform(toDevice.inverted(), true);
        if (picture.hasAlphaChannel() || picture.width() < pixels.width() || picture.height() < pixels.height())
            painter.fillRect(pixels, palette().color(backgroundRole()));
        // Pixel for pixel: in device coordinates a pixmap of ratio 1.5 would be drawn at two
        // thirds of its pixels.
        painter.drawPixmap(QRect(pixels.topLeft(), picture.size()), picture, picture.rect());
        return;
    }
    const QPixmap& picture = pixmap();
    // Outside a natural-size picture, and through a transparent one, the parent's colour shows.
    // A stretched opaque picture covers the box by itself.
    const QSizeF drawn = picture.deviceIndependentSize();
    if (!m_stretch || picture.hasAlphaChannel() || drawn.width() < width() || drawn.height() < height())
        painter.fillRect(rect(), palette().color(backgroundRole()));
    painter.drawPixmap(0, 0, picture);
}
