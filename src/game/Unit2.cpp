// Unit2.cpp: the window that shows the finished shape.

// Before the window's header: setupUi's parameter is named pourgagne, and would shadow the
// program-wide pourgagne declared there.
#include "ui_Unit2.h"

#include "Unit2.h"

#include "platform/jpeg.h"
#include "rules/shape.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <cstdint>
#include <future>
#include <span>
#include <stdexcept>

Tpourgagne* pourgagne = nullptr;

namespace {

const QString finishedPicture = QStringLiteral(":/finished.jpg");
// Image1's box in the description, known before the window exists so that the picture can be
// made ahead; if the description's box ever differs, the picture is made again for it.
constexpr QSize pictureBox(369, 265);

// The picture as the box shows it, in device pixels, or why there is none.
struct BoxPicture {
    QImage image;
    QString error;
};

// Runs on any thread: reading a resource, decoding and scaling touch no widget.
BoxPicture makeBoxPicture(QSize deviceBox)
{
    QFile file(finishedPicture);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("%1: %2").arg(finishedPicture, file.errorString())};
    const QByteArray bytes = file.readAll();
    QString error;
    const QImage decoded = platform::decodeJpeg(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())), &error,
        deviceBox);
    if (decoded.isNull())
        return {{}, QStringLiteral("%1: %2").arg(finishedPicture, error)};
    return {decoded.scaled(deviceBox, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), {}};
}

std::future<BoxPicture> pending;
QSize pendingBox;

} // namespace

void Tpourgagne::preparePicture()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    pendingBox = pictureBox * (screen ? screen->devicePixelRatio() : 1.0);
    pending = std::async(std::launch::async, makeBoxPicture, pendingBox);
}

Tpourgagne::Tpourgagne(QWidget* parent) : TForm(parent), m_ui(std::make_unique<Ui::Tpourgagne>())
{
    m_ui->setupUi(this);
    // Told by the picture, and by the window as it opens: a screen reader reads a dialog's
    // description when it has no label to read.
    const QString shape = QString::fromStdString(rules::describeSolvedCross());
    m_ui->Image1->setAccessibleDescription(shape);
    setAccessibleDescription(shape);

    const QSize deviceBox = m_ui->Image1->size() * m_ui->Image1->devicePixelRatioF();
    BoxPicture picture;
    if (pending.valid()) {
        picture = pending.get();
        // Made for another box or density than the window has: made again, never rescaled.
        if (pendingBox != deviceBox && picture.error.isEmpty())
            picture = makeBoxPicture(deviceBox);
    } else {
        picture = makeBoxPicture(deviceBox);
    }
    if (!picture.error.isEmpty())
        throw std::runtime_error(picture.error.toStdString());
    // Already at the box's size, so nothing is scaled here.
    m_ui->Image1->setImage(picture.image);
}

Tpourgagne::~Tpourgagne()
{
    if (pourgagne == this)
        pourgagne = nullptr;
}

void Tpourgagne::gagneClick(QObject*)
{
    Close();
}
