// shipped.cpp: reading the pictures and icons the game ships.
#include "pictures/shipped.h"

#include <QFileInfo>
#include <QGuiApplication>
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

namespace {

// A sibling of a shipped file: its name with `tag` before the suffix ("@2x", "-73x73").
QString sibling(const QString& file, const QString& tag)
{
    const QFileInfo info(file);
    return info.path() + '/' + info.completeBaseName() + tag + '.' + info.suffix();
}

} // namespace

Dense readDensest(const QString& file, qreal dpr)
{
    for (int n = qCeil(dpr); n > 1; --n) {
        const QString dense = sibling(file, '@' + QString::number(n) + 'x');
        if (QFileInfo::exists(dense))
            return {readShippedImage(dense), n};
    }
    return {readShippedImage(file), 1};
}

QImage readSqueezed(const QString& file, QSize box)
{
    const QString squeezed = sibling(file, '-' + QString::number(box.width()) + 'x' + QString::number(box.height()));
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
        for (const QString& each : files.split(',', Qt::SkipEmptyParts)) {
            const QString file = each.trimmed();
            icon.addPixmap(QPixmap::fromImage(readShippedImage(file)));
            const Dense dense = readDensest(file, qApp->devicePixelRatio());
            if (dense.ratio > 1)
                icon.addPixmap(QPixmap::fromImage(dense.image));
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
