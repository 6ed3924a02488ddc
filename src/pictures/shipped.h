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

// A picture read for a screen of pixel ratio `dpr`: its densest "@Nx" sibling ("name@2x.png"),
// N from the ratio rounded up down to 2, or the file itself (ratio 1) when none is shipped.
// Pictures and icons both take this one.
struct Dense {
    QImage image;
    int ratio = 1;
};
Dense readDensest(const QString& file, qreal dpr);

// The picture shipped already squeezed into `box` device pixels ("name-73x73.png" beside
// "name.png"), or a null image when there is none of that size.
QImage readSqueezed(const QString& file, QSize box);

// The icon made of the comma-separated files, each with its densest sibling for the screen;
// windows that bear the same icons share one.
QIcon readIcons(const QString& files);
// Forgets the icons read: their pixmaps go before the application that made them.
void forgetIcons();

} // namespace pictures
