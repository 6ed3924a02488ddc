// Unit2.cpp: the window that shows the finished shape.

// Before the window's header: setupUi's parameter is named pourgagne, and would shadow the
// program-wide pourgagne declared there.
#include "ui_Unit2.h"

#include "Unit2.h"

#include "accessibility/accessibility.h"
#include "pictures/jpeg.h"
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

// The picture's bytes once checked, and the box it was checked for, or why it is refused.
struct CheckedPicture {
    QByteArray bytes;
    QSize box;
    QString error;
};

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// Runs on any thread: reading a resource and checking it touch no widget. The check refuses
// what decoding for this box would, for a fraction of its work; the pixels are made when the
// window first shows.
CheckedPicture checkPicture(QSize deviceBox)
{
    QFile file(finishedPicture);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, deviceBox, QStringLiteral("%1: %2").arg(finishedPicture, file.errorString())};
    CheckedPicture picture{file.readAll(), deviceBox, {}};
    QString error;
    if (!pictures::checkJpeg(bytesOf(picture.bytes), &error, deviceBox))
        picture.error = QStringLiteral("%1: %2").arg(finishedPicture, error);
    return picture;
}

// The check ahead, on a thread of its own, and the decode at the first showing are worth their
// two paths: decoding and scaling in the constructor made the launch to the mapping 5 to 7 %
// slower on 2 cores (bench/ab.sh, bench/README.md).
std::future<CheckedPicture> pending;
QSize pendingBox;

} // namespace

void Tpourgagne::preparePicture()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    pendingBox = pictureBox * (screen ? screen->devicePixelRatio() : 1.0);
    pending = std::async(std::launch::async, checkPicture, pendingBox);
}

Tpourgagne::Tpourgagne(QWidget* parent) : TForm(parent), m_ui(std::make_unique<Ui::Tpourgagne>())
{
    m_ui->setupUi(this);
    // Told by the picture, and by the window as it opens.
    const QString shape = QString::fromStdString(rules::describeSolvedCross());
    m_ui->Image1->setAccessibleDescription(shape);
    accessibility::setOpeningWords(this, shape);

    const QSize deviceBox = m_ui->Image1->size() * m_ui->Image1->devicePixelRatioF();
    CheckedPicture picture;
    if (pending.valid()) {
        picture = pending.get();
        // Checked for another box or density than the window has: checked again for its own.
        if (pendingBox != deviceBox && picture.error.isEmpty())
            picture = checkPicture(deviceBox);
    } else {
        picture = checkPicture(deviceBox);
    }
    if (!picture.error.isEmpty())
        throw std::runtime_error(picture.error.toStdString());
    // Decoded for the box it was checked for, so that the check's verdict holds; the picture
    // box scales it to what it is then.
    m_ui->Image1->setImageSource([bytes = picture.bytes, box = picture.box] {
        return pictures::decodeJpeg(bytesOf(bytes), nullptr, box);
    });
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
