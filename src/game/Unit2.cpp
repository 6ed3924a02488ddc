// Unit2.cpp: the window that shows the finished shape.

// Before the window's header: setupUi's parameter is named pourgagne, and would shadow the
// program-wide pourgagne declared there.
#include "ui_Unit2.h"

#include "Unit2.h"

#include "platform/jpeg.h"

#include <QFile>

#include <cstdint>
#include <span>
#include <stdexcept>

Tpourgagne* pourgagne = nullptr;

static const QString finishedPicture = QStringLiteral(":/finished.jpg");

Tpourgagne::Tpourgagne(QWidget* parent) : TForm(parent), m_ui(std::make_unique<Ui::Tpourgagne>())
{
    m_ui->setupUi(this);

    QFile file(finishedPicture);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(finishedPicture, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    QString error;
    const QImage picture = platform::decodeJpeg(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())), &error);
    if (picture.isNull())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(finishedPicture, error).toStdString());
    // Scaled once to the box; the full-size picture goes with this frame.
    m_ui->Image1->setImage(picture);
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
