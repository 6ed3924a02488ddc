// shipped.h: the pictures and icons the game ships, and the sibling files it draws on dense
// screens or in a box of a given size.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

namespace pictures {

// A picture the game ships (a resource), read in the format its suffix names.
QImage readShippedImage(const QString& file);

// Reads the picture at the density of the screen: "name@2x.png" where it exists. Tells the
// density of what it read through `pictureRatio`.
QImage readAtDensity(const QString& file, qreal dpr, qreal* pictureRatio);

// The picture shipped already squeezed into `box` device pixels ("name-73x73.png" beside
// "name.png"), or a null image when there is none of that size.
QImage readSqueezed(const QString& file, QSize box);

// The icon made of the comma-separated files, each with its densest sibling up to the
// screen's density; windows that bear the same icons share one.
QIcon readIcons(const QString& files);
// Forgets the icons read: their pixmaps go before the application that made them.
void forgetIcons();

} // namespace pictures
