// shipped.cpp: reading the pictures and icons the game ships.
#include "pictures/shipped.h"

#include <QGuiApplication>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPixmap>
#include <QtMath>

namespace pictures {

QImage readShippedImage(const QString& file)
{
    // The format named by the suffix, and nothing guessed: guessing makes Qt load every
    // image plugin it finds to ask each whether it reads the file.
    QImageReader reader(file, QFileInfo(file).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QImage readAtDensity(const QString& resource, qreal dpr, qreal* pictureRatio)
{
    *pictureRatio = 1.0;
    if (dpr > 1.0) {
        const QFileInfo info(resource);
        const QString dense = info.path() + '/' + info.completeBaseName() + "@2x." + info.suffix();
        QImage image = readShippedImage(dense);
        if (!image.isNull()) {
            *pictureRatio = 2.0;
            return image;
        }
    }
    return readShippedImage(resource);
}

QImage readSqueezed(const QString& file, QSize box)
{
    const QFileInfo info(file);
    const QString squeezed = info.path() + '/' + info.completeBaseName() + '-' + QString::number(box.width()) + 'x'
                             + QString::number(box.height()) + '.' + info.suffix();
    if (!QFileInfo::exists(squeezed))
        return QImage();
    QImage image = readShippedImage(squeezed);
    return image.size() == box ? image : QImage();
}

// QIcon decodes every file it is given at once; windows that bear the same icons share one.
static QHash<QString, QIcon>& iconsRead()
{
    static QHash<QString, QIcon> icons;
    return icons;
}

QIcon readIcons(const QString& files)
{
    auto found = iconsRead().constFind(files);
    if (found == iconsRead().constEnd()) {
        // Read as QIcon::addFile would, "@Nx" siblings on dense screens included, but in the
        // format the suffix names: addFile lets Qt guess, which loads every image plugin.
        QIcon icon;
        const int density = qCeil(qApp->devicePixelRatio());
        for (const QString& each : files.split(',', Qt::SkipEmptyParts)) {
            const QString file = each.trimmed();
            icon.addPixmap(QPixmap::fromImage(readShippedImage(file)));
            const QFileInfo info(file);
            for (int n = density; n > 1; --n) {
                const QString dense = info.path() + '/' + info.completeBaseName() + '@' + QString::number(n) + "x." + info.suffix();
                if (QFileInfo::exists(dense)) {
                    icon.addPixmap(QPixmap::fromImage(readShippedImage(dense)));
                    break;
                }
            }
        }
        found = iconsRead().insert(files, icon);
    }
    return *found;
}

void forgetIcons()
{
    iconsRead().clear();
}

} // namespace pictures
