// Draws the window's picture (461 x 149) and the program icon into PNG files: the icon at each
// size that desktops use, each drawn for its size rather than scaled down from a larger one.
// The PNGs are kept in the repository; run this only to change them:
//   draw_art PICTURE.png ICON_FOLDER     (writes ICON_FOLDER/sec2qlm-SIZE.png)

#include <QtCore/QRandomGenerator>
#include <QtCore/QtMath>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>

#include <algorithm>

namespace {

QPainterPath hexagon(QPointF centre, qreal radius) {
    QPainterPath path;
    for (int i = 0; i < 6; ++i) {
        const qreal angle = qDegreesToRadians(60.0 * i);
        const QPointF corner = centre + QPointF(radius * qCos(angle), radius * qSin(angle));
        i == 0 ? path.moveTo(corner) : path.lineTo(corner);
    }
    path.closeSubpath();
    return path;
}

void drawStar(QPainter& p, QPointF at, qreal radius, QColor colour) {
    QRadialGradient glow(at, radius * 3.2);
    QColor halo = colour;
    halo.setAlpha(110);
    glow.setColorAt(0, halo);
    halo.setAlpha(0);
    glow.setColorAt(1, halo);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(at, radius * 3.2, radius * 3.2);
    QRadialGradient core(at, radius);
    core.setColorAt(0, Qt::white);
    core.setColorAt(0.45, colour.lighter(130));
    core.setColorAt(1, colour);
    p.setBrush(core);
    p.drawEllipse(at, radius, radius);
}

void drawSpace(QPainter& p, QRectF area, int faintStars = 140) {
    QLinearGradient sky(area.topLeft(), area.bottomRight());
    sky.setColorAt(0, QColor(9, 14, 34));
    sky.setColorAt(1, QColor(20, 33, 66));
    p.fillRect(area, sky);
    QRandomGenerator random(1105);
    for (int i = 0; i < faintStars; ++i) {
        const QPointF at(area.left() + random.bounded(area.width()),
                         area.top() + random.bounded(area.height()));
        p.setPen(QPen(QColor(200, 210, 255, 40 + random.bounded(120)), 1));
        p.drawPoint(at);
    }
}

QImage drawPicture() {
    QImage image(461, 149, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawSpace(p, image.rect());

    // A strip of map hexes on the right, as a sector map shows them.
    const qreal r = 19;
    const qreal dx = 1.5 * r, dy = qSqrt(3.0) * r;
    p.setBrush(Qt::NoBrush);
    for (int col = 0; col < 9; ++col)
        for (int row = -1; row < 5; ++row) {
            const QPointF c(236 + col * dx, 10 + row * dy + (col % 2 ? dy / 2 : 0));
            p.setPen(QPen(QColor(90, 130, 200, 110), 1.2));
            p.drawPath(hexagon(c, r));
        }
    const struct {
        int col, row;
        qreal radius;
        QColor colour;
    } stars[] = {{1, 1, 4.5, QColor(255, 214, 120)}, {3, 2, 3.2, QColor(255, 120, 90)},
                 {4, 0, 3.8, QColor(170, 200, 255)}, {6, 1, 5.0, QColor(255, 190, 110)},
                 {5, 3, 3.0, QColor(255, 140, 100)}, {7, 3, 3.6, QColor(240, 240, 255)},
                 {2, 3, 2.8, QColor(255, 224, 150)}, {8, 0, 3.0, QColor(255, 110, 90)}};
    for (const auto& s : stars) {
        const QPointF c(236 + s.col * dx, 10 + s.row * dy + (s.col % 2 ? dy / 2 : 0));
        p.setPen(QPen(QColor(120, 170, 240, 160), 1.4));
        p.setBrush(QColor(60, 100, 170, 45));
        p.drawPath(hexagon(c, r));
        drawStar(p, c, s.radius, s.colour);
    }

    // Fade the map into the title side.
    QLinearGradient fade(QPointF(200, 0), QPointF(300, 0));
    fade.setColorAt(0, QColor(12, 19, 42, 255));
    fade.setColorAt(1, QColor(12, 19, 42, 0));
    p.fillRect(QRectF(0, 0, 300, 149), fade);

    QFont title("DejaVu Sans");
    title.setBold(true);
    title.setPixelSize(40);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(title);
    p.setPen(QColor(236, 242, 255));
    p.drawText(QRectF(20, 26, 280, 50), Qt::AlignLeft | Qt::AlignVCenter, "sec2qlm");

    QFont subtitle("DejaVu Sans Mono");
    subtitle.setPixelSize(13);
    p.setFont(subtitle);
    p.setPen(QColor(150, 190, 255));
    p.drawText(QRectF(22, 78, 280, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("UWP \u00b7 SEC  \u2192  QLM"));
    QFont line("DejaVu Sans");
    line.setPixelSize(11);
    p.setFont(line);
    p.setPen(QColor(140, 155, 190));
    p.drawText(QRectF(22, 104, 280, 18), Qt::AlignLeft | Qt::AlignVCenter,
               "Sector listings, column for column");
    p.end();
    return image;
}

// The icon at `size` pixels, laid out on a 256-unit grid. Small sizes keep their rim at least
// two pixels wide and their stars large enough to read, and drop the faint background stars
// that would only blur into noise.
QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal scale = size / 256.0;
    p.scale(scale, scale);
    const QPainterPath outline = hexagon(QPointF(128, 128), 120);
    p.setClipPath(outline);
    drawSpace(p, QRectF(0, 0, 256, 256), size >= 128 ? 140 : size >= 64 ? 24 : 0);
    p.setClipping(false);
    const qreal rim = std::max(8.0, 2.0 / scale);
    p.setPen(QPen(QColor(120, 170, 240), rim));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hexagon(QPointF(128, 128), 120 - rim / 2));
    const qreal boost = size >= 128 ? 1.0 : 1.25; // small stars vanish at small sizes
    drawStar(p, QPointF(128, 120), 26 * boost, QColor(255, 205, 110));
    drawStar(p, QPointF(182, 168), 10 * boost, QColor(255, 120, 90));
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    bool saved = drawPicture().save(argv[1]);
    for (const int size : {48, 64, 128, 256})
        saved = drawIcon(size).save(QStringLiteral("%1/sec2qlm-%2.png").arg(argv[2]).arg(size)) &&
                saved;
    return saved ? 0 : 1;
}
