// assetgen.cpp: draws every picture of the game into assets/; tools/make-assets.sh runs it.
#include "rules/cards.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace {

// The centre picture's flower.
constexpr QColor flowerGround(255, 255, 128);
constexpr QColor petalPink(255, 105, 180);
constexpr QColor petalGlow(255, 175, 215);
constexpr QColor petalEdge(190, 20, 110);
constexpr QColor heartYellow(255, 210, 0);
constexpr QColor heartEdge(215, 125, 0);

// The cards.
constexpr QColor cardRed(255, 0, 0);
constexpr QColor cardBlue(0, 0, 255);
constexpr QColor cardMaroon(128, 0, 0);
constexpr QColor numberOnRed(0, 0, 0);
constexpr QColor numberOnDark(255, 255, 0);
constexpr QColor bevelLight(255, 255, 255);
constexpr QColor bevelDark(128, 128, 128);

// The solved-puzzle picture.
constexpr QColor boardGround(238, 238, 238);
constexpr QColor boardLine(196, 196, 196);
constexpr QColor headingInk(0, 0, 0);

// The About window.
constexpr QColor aqua(0, 255, 255);
constexpr QColor faceYellow(255, 255, 0);
constexpr QColor faceInk(0, 0, 0);
constexpr QColor tongueRed(255, 0, 0);
constexpr QColor emblemBlue(0, 0, 255);
constexpr QColor keyCyan(0, 255, 255);
constexpr QColor keyboardTeal(0, 128, 128);
constexpr QColor keyboardEdge(0, 72, 72);

constexpr QRgb clear = qRgba(0, 0, 0, 0);

// Only fonts of fonts-dejavu-core, read from their files, so every Debian 12 machine
// draws the same letters.
constexpr const char* fontDir = "/usr/share/fonts/truetype/dejavu/";

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "assetgen: %s\n", qPrintable(why));
    std::exit(1);
}

void loadFonts()
{
    for (const char* file : {"DejaVuSans-Bold.ttf", "DejaVuSerif-Bold.ttf"}) {
        const QString path = QString::fromLatin1(fontDir) + QLatin1String(file);
        if (QFontDatabase::addApplicationFont(path) < 0)
            fail(QStringLiteral("cannot load %1 (package fonts-dejavu-core)").arg(path));
    }
}

// A bold face of the given family, checked to be the plain-width file we loaded: fontconfig
// also knows the condensed DejaVu faces under the same family name.
QFont boldFont(const QString& family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Bold);
    font.setStretch(QFont::Unstretched);
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QRawFont raw = QRawFont::fromFont(font);
    if (raw.familyName() != family || raw.styleName() != QLatin1String("Bold"))
        fail(QStringLiteral("%1 Bold resolved to %2 %3").arg(family, raw.familyName(), raw.styleName()));
    return font;
}

// Text as outlines: the same shapes whatever the glyph rasteriser's settings.
QPainterPath textPath(const QString& text, const QFont& font)
{
    QPainterPath path;
    path.addText(QPointF(0, 0), font, text);
    return path;
}

QPainterPath centredText(const QString& text, const QFont& font, const QRectF& box)
{
    const QPainterPath path = textPath(text, font);
    return path.translated(box.center() - path.boundingRect().center());
}

QImage canvas(int width, int height, QImage::Format format, QColor ground)
{
    QImage image(width, height, format);
    image.fill(ground);
    return image;
}

QRgb premultiplied(QRgb c)
{
    const int a = qAlpha(c);
    return qRgba(qRed(c) * a / 255, qGreen(c) * a / 255, qBlue(c) * a / 255, a);
}

QRgb mix(QColor from, QColor to, double share)
{
    auto channel = [share](int a, int b) { return int(a + (b - a) * share + 0.5); };
    return qRgba(channel(from.red(), to.red()), channel(from.green(), to.green()),
                 channel(from.blue(), to.blue()), channel(from.alpha(), to.alpha()));
}

// Each pixel takes the nearest palette entry; comparing premultiplied colours sends a
// faint edge pixel to a faint entry rather than to an opaque one.
QImage toPalette(const QImage& picture, const QList<QRgb>& palette)
{
    if (palette.size() > 16)
        fail(QStringLiteral("a palette of %1 colours is over 16").arg(palette.size()));
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage out(source.size(), QImage::Format_Indexed8);
    out.setColorTable(palette);
    QList<QRgb> targets;
    for (QRgb entry : palette)
        targets.append(premultiplied(entry));
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* line = out.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = premultiplied(in[x]);
            int best = 0;
            int bestDistance = 1 << 30;
            for (int i = 0; i < targets.size(); ++i) {
                const QRgb t = targets[i];
                const int dr = qRed(p) - qRed(t), dg = qGreen(p) - qGreen(t);
                const int db = qBlue(p) - qBlue(t), da = qAlpha(p) - qAlpha(t);
                const int distance = dr * dr + dg * dg + db * db + da * da;
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = i;
                }
            }
            line[x] = uchar(best);
        }
    }
    return out;
}

// Five petals round a heart, filling the box. Designed on the 137 x 148 centre picture and
// drawn as shapes, so it stays sharp at any size, squeezed or not.
void drawFlower(QPainter& p, const QRectF& box)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.center());
    p.scale(box.width() / 137.0, box.height() / 148.0);
    p.translate(0, 4); // the top petal reaches further than the two lower ones

    QPainterPath petals;
    for (int i = 0; i < 5; ++i) {
        QPainterPath petal;
        petal.addEllipse(QPointF(0, -33), 22, 31);
        petals = petals.united(QTransform().rotate(i * 72.0).map(petal));
    }
    p.setPen(QPen(petalEdge, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(petalPink);
    p.drawPath(petals);

    p.setPen(Qt::NoPen);
    p.setBrush(petalGlow);
    for (int i = 0; i < 5; ++i) {
        p.save();
        p.rotate(i * 72.0);
        p.drawEllipse(QPointF(0, -38), 7, 15);
        p.restore();
    }

    p.setPen(QPen(heartEdge, 3));
    p.setBrush(heartYellow);
    p.drawEllipse(QPointF(0, 0), 18, 18);
    p.restore();
}

// centre.png: the fixed picture in the middle of the cross.
QImage centrePicture(int scale)
{
    QImage image = canvas(137 * scale, 148 * scale, QImage::Format_RGB32, flowerGround);
    QPainter p(&image);
    drawFlower(p, image.rect());
    return image;
}

// A raised edge inside a rectangle: light along the top and left, dark along the bottom
// and right, the way the game's panels look.
void drawBevel(QPainter& p, const QRect& r, int width)
{
    p.fillRect(QRect(r.left(), r.top(), r.width(), width), bevelLight);
    p.fillRect(QRect(r.left(), r.top(), width, r.height()), bevelLight);
    p.fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), bevelDark);
    p.fillRect(QRect(r.right() - width + 1, r.top(), width, r.height()), bevelDark);
}

// iconN.png: the solved cross in miniature. Whole-pixel rectangles keep 16 and 32 crisp.
QImage programIcon(int size)
{
    QImage image = canvas(size, size, QImage::Format_ARGB32, Qt::transparent);
    QPainter p(&image);
    const int margin = size / 16;
    const int thickness = size / 4;
    const int near = (size - thickness) / 2; // where the arms meet the centre square
    const int far = near + thickness;
    const QRect top(near, margin, thickness, near - margin);
    const QRect bottom(near, far, thickness, size - margin - far);
    const QRect left(margin, near, near - margin, thickness);
    const QRect right(far, near, size - margin - far, thickness);
    const QRect middle(near, near, thickness, thickness);

    p.fillRect(top, cardRed);
    p.fillRect(bottom, cardRed);
    p.fillRect(left, cardBlue);
    p.fillRect(right, cardMaroon);
    p.fillRect(middle, flowerGround);
    if (size >= 128)
        drawFlower(p, QRectF(middle).adjusted(2, 2, -2, -2));
    if (size >= 48) {
        const int bevel = size >= 256 ? 2 : 1;
        for (const QRect& piece : {top, bottom, left, right, middle})
            drawBevel(p, piece, bevel);
    }
    return image;
}

// The two faces share this ground and head so that one shown over the other winks.
void drawHead(QPainter& p)
{
    p.setPen(QPen(faceInk, 1.5));
    p.setBrush(faceYellow);
    p.drawEllipse(QPointF(16, 16), 14, 14);
}

void drawOpenEye(QPainter& p, double x)
{
    p.setPen(Qt::NoPen);
    p.setBrush(faceInk);
    p.drawEllipse(QPointF(x, 12), 1.9, 2.9);
}

QList<QRgb> facePalette()
{
    return {aqua.rgb(), faceYellow.rgb(), faceInk.rgb(), tongueRed.rgb(),
            mix(aqua, faceInk, 1 / 3.0), mix(aqua, faceInk, 2 / 3.0),
            mix(faceYellow, faceInk, 1 / 3.0), mix(faceYellow, faceInk, 2 / 3.0),
            mix(tongueRed, faceInk, 1 / 3.0), mix(tongueRed, faceInk, 2 / 3.0),
            mix(faceYellow, aqua, 0.5)};
}

// ouvert.png: the About window's face, smiling, both eyes open. Drawn on a 32-unit grid.
QImage openFace(int scale)
{
    QImage image = canvas(32 * scale, 32 * scale, QImage::Format_RGB32, aqua);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    drawHead(p);
    drawOpenEye(p, 11.5);
    drawOpenEye(p, 20.5);
    QPainterPath smile(QPointF(9, 19));
    smile.quadTo(QPointF(16, 26.5), QPointF(23, 19));
    p.setPen(QPen(faceInk, 1.7, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(smile);
    return toPalette(image, facePalette());
}

// borgne.png: the same face winking and laughing.
QImage winkingFace(int scale)
{
    QImage image = canvas(32 * scale, 32 * scale, QImage::Format_RGB32, aqua);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    drawHead(p);

    QPainterPath closedEye(QPointF(9, 12.8));
    closedEye.quadTo(QPointF(11.5, 9.2), QPointF(14, 12.8));
    p.setPen(QPen(faceInk, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(closedEye);
    drawOpenEye(p, 20.5);

    QPainterPath mouth(QPointF(8.5, 18));
    mouth.quadTo(QPointF(16, 19.5), QPointF(23.5, 18));
    mouth.cubicTo(QPointF(23, 24.5), QPointF(19.5, 27.5), QPointF(16, 27.5));
    mouth.cubicTo(QPointF(12.5, 27.5), QPointF(9, 24.5), QPointF(8.5, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(faceInk);
    p.drawPath(mouth);
    p.save();
    p.setClipPath(mouth);
    p.setBrush(tongueRed);
    p.drawEllipse(QPointF(16, 27), 4.8, 3.4);
    p.restore();
    p.setPen(QPen(faceInk, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mouth);
    return toPalette(image, facePalette());
}

// emblem.png: a ring crossed by a bar, an S inside; nothing drawn outside the lines.
QImage emblem(int scale)
{
    QImage image = canvas(32 * scale, 32 * scale, QImage::Format_ARGB32, Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(emblemBlue, 2.6));
    p.drawEllipse(QPointF(16, 16), 12, 12);
    p.setPen(QPen(emblemBlue, 2.6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(1, 16), QPointF(31, 16));

    QPainterPath s(QPointF(20.2, 9.6));
    s.cubicTo(QPointF(18, 7.6), QPointF(11.6, 8.6), QPointF(12.2, 12.2));
    s.cubicTo(QPointF(12.8, 15.2), QPointF(20.2, 15.6), QPointF(20, 19.8));
    s.cubicTo(QPointF(19.8, 23.6), QPointF(13.6, 24.4), QPointF(11.6, 22.2));
    p.setPen(QPen(emblemBlue, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(s);

    QList<QRgb> palette{clear};
    for (int level = 1; level <= 6; ++level)
        palette.append(mix(QColor(0, 0, 255, 0), emblemBlue, level / 6.0));
    return toPalette(image, palette);
}

// keyboard.png and keyboard16.png: the About window's icon. Whole-pixel keys, staggered
// row by row like a real keyboard.
QImage keyboardIcon(int size)
{
    QImage image = canvas(size, size, QImage::Format_ARGB32, Qt::transparent);
    QPainter p(&image);
    const bool small = size < 32;
    const QRect body = small ? QRect(0, 4, 16, 9) : QRect(0, 9, 32, 15);
    const int key = small ? 1 : 2;
    const int pitch = small ? 2 : 3;
    p.fillRect(body, keyboardEdge);
    p.fillRect(body.adjusted(1, 1, -1, -1), keyboardTeal);
    const int rows = small ? 2 : 3;
    for (int row = 0; row < rows; ++row) {
        const int y = body.top() + 2 + row * pitch;
        for (int x = body.left() + 2 + row; x + key <= body.right() - 1; x += pitch)
            p.fillRect(QRect(x, y, key, key), keyCyan);
    }
    const int spaceTop = body.top() + 2 + rows * pitch;
    const QRect space = small ? QRect(4, spaceTop, 8, 1) : QRect(8, spaceTop, 16, 2);
    p.fillRect(space, keyCyan);
    if (!small) {
        // the cable, the one curve in the picture
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath cable(QPointF(16, 9));
        cable.cubicTo(QPointF(16, 4.5), QPointF(22.5, 6.5), QPointF(22.5, 1));
        p.setPen(QPen(keyboardEdge, 1.6, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(cable);
    }
    return toPalette(image, {clear, keyCyan.rgb(), keyboardTeal.rgb(), keyboardEdge.rgb(),
                             mix(QColor(0, 72, 72, 0), keyboardEdge, 0.5)});
}

// One card of the game, at any scale: a raised coloured square with its number.
void drawCard(QPainter& p, const QRect& r, QColor colour, QColor ink, int number, const QFont& font)
{
    p.fillRect(r, colour);
    drawBevel(p, r, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(centredText(QString::number(number), font, r));
}

// finished.jpg (through a PPM): the solved puzzle, the game's 72-pixel grid scaled up.
QImage finishedPicture()
{
    constexpr int width = 892, height = 663;
    constexpr int grid = 93, card = grid + 1; // in the game a 73-pixel card on a 72-pixel grid
    constexpr int crossLeft = (width - (8 * grid + card)) / 2;
    constexpr int crossTop = 132;
    QImage image = canvas(width, height, QImage::Format_RGB32, boardGround);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    for (int x = 74; x < width; x += 148)
        p.fillRect(QRect(x, 0, 1, height), boardLine);

    // A slot of the solved cross, in the game's board coordinates.
    auto slot = [&](int boardLeft, int boardTop) {
        return QRect(crossLeft + (boardLeft - 24) / 72 * grid, crossTop + (boardTop - 80) / 72 * grid,
                     card, card);
    };
    // Every card on its solved slot, as the game's rules place it.
    const QFont numbers = boldFont(QStringLiteral("DejaVu Sans"), 46);
    for (const rules::Card& c : rules::cards) {
        const bool red = c.group == rules::Group::Red;
        const QColor colour = red ? cardRed : c.group == rules::Group::Blue ? cardBlue : cardMaroon;
        drawCard(p, slot(c.slot.left, c.slot.top), colour, red ? numberOnRed : numberOnDark, c.number, numbers);
    }

    const QRect centre = slot(312, 224);
    p.fillRect(centre, flowerGround);
    drawFlower(p, centre);

    const QFont headingFont = boldFont(QStringLiteral("DejaVu Serif"), 42);
    p.setPen(Qt::NoPen);
    p.setBrush(headingInk);
    p.drawPath(textPath(QStringLiteral("Résultat définitif"), headingFont).translated(crossLeft, 84));
    return image;
}

void save(const QImage& image, const QString& path)
{
    if (!image.save(path))
        fail(QStringLiteral("cannot write %1").arg(path));
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: assetgen ASSET_DIR FINISHED_PPM\n"
                             "  writes the PNG pictures into ASSET_DIR and the solved-puzzle\n"
                             "  picture, for the JPEG encoder, to FINISHED_PPM\n");
        return 2;
    }
    loadFonts();
    const QDir out(args[1]);
    if (!out.exists())
        fail(QStringLiteral("no folder %1").arg(args[1]));
    auto file = [&](const char* name) { return out.filePath(QLatin1String(name)); };

    save(centrePicture(1), file("centre.png"));
    save(centrePicture(2), file("centre@2x.png"));
    // Squeezed into the centre piece's 73 x 73 box as the game's picture box would at each
    // paint, so that the game reads the box's pixels instead of scaling them.
    save(centrePicture(1).scaled(73, 73, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), file("centre-73x73.png"));
    save(centrePicture(2).scaled(146, 146, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), file("centre-146x146.png"));
    for (int size : {16, 32, 48, 64, 128, 256})
        save(programIcon(size), out.filePath(QStringLiteral("icon%1.png").arg(size)));
    save(openFace(1), file("ouvert.png"));
    save(openFace(2), file("ouvert@2x.png"));
    save(winkingFace(1), file("borgne.png"));
    save(winkingFace(2), file("borgne@2x.png"));
    save(emblem(1), file("emblem.png"));
    save(emblem(2), file("emblem@2x.png"));
    save(keyboardIcon(32), file("keyboard.png"));
    save(keyboardIcon(16), file("keyboard16.png"));
    save(finishedPicture(), args[2]);
    return 0;
}
