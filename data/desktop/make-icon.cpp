// Draws the program's icon, a laser drawing a circle from a projector, as an SVG and as PNGs of
// the given sizes in the freedesktop icon-theme layout: OUT/scalable/apps/corva.svg and
// OUT/NxN/apps/corva.png. Both pictures come from the one list of shapes below, so they agree.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>

namespace {

// On a 256 x 256 canvas.
constexpr double kCanvas = 256;
// kBeam's alpha of 90 makes the beam see-through; the SVG carries that alpha separately as
// fill-opacity.
const QColor kBackground(0x10, 0x18, 0x26);
const QColor kProjector(0x6a, 0x74, 0x88);
const QColor kBeam(0x30, 0xff, 0x70, 90);
const QColor kLine(0x30, 0xff, 0x70);
const QColor kSpot(0xff, 0x40, 0x40);
// The circle's centre, radius and stroke width in canvas units, shared by Paint and Svg so both
// pictures place it alike.
constexpr double kCircleX = 128, kCircleY = 96, kCircleR = 60, kLineWidth = 12;

QString Rgb(const QColor& c) {
    // HexRgb gives "#rrggbb" without alpha, so any transparency must be written separately.
    return c.name(QColor::HexRgb);
}

// Paints in 256-unit canvas coordinates, so callers scale the painter first. Later shapes cover
// earlier ones: the projector covers the beam's lower tip at (128, 206). The red spot sits on the
// circle's rightmost point, which is also the beam's right corner.
void Paint(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBackground);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 40, 40);
    QPainterPath beam;
    beam.moveTo(128, 206);
    beam.lineTo(kCircleX - kCircleR, kCircleY);
    beam.lineTo(kCircleX + kCircleR, kCircleY);
    beam.closeSubpath();
    p.setBrush(kBeam);
    p.drawPath(beam);
    p.setBrush(kProjector);
    p.drawRoundedRect(QRectF(100, 200, 56, 30), 6, 6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kLine, kLineWidth));
    p.drawEllipse(QPointF(kCircleX, kCircleY), kCircleR, kCircleR);
    p.setPen(Qt::NoPen);
    p.setBrush(kSpot);
    p.drawEllipse(QPointF(kCircleX + kCircleR, kCircleY), 14, 14);
}

// Writes the same shapes as Paint, one element each and in the same order, so a change to one must
// be made in the other. alphaF turns kBeam's alpha of 90 into about 0.35.
QString Svg() {
    QString s;
    QTextStream t(&s);
    t << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
      << "  <rect x=\"8\" y=\"8\" width=\"240\" height=\"240\" rx=\"40\" fill=\"" << Rgb(kBackground)
      << "\"/>\n"
      << "  <path d=\"M128 206 L" << kCircleX - kCircleR << " " << kCircleY << " L" << kCircleX + kCircleR
      << " " << kCircleY << " Z\" fill=\"" << Rgb(kBeam) << "\" fill-opacity=\"" << kBeam.alphaF() << "\"/>\n"
      << "  <rect x=\"100\" y=\"200\" width=\"56\" height=\"30\" rx=\"6\" fill=\"" << Rgb(kProjector)
      << "\"/>\n"
      << "  <circle cx=\"" << kCircleX << "\" cy=\"" << kCircleY << "\" r=\"" << kCircleR
      << "\" fill=\"none\" stroke=\"" << Rgb(kLine) << "\" stroke-width=\"" << kLineWidth << "\"/>\n"
      << "  <circle cx=\"" << kCircleX + kCircleR << "\" cy=\"" << kCircleY << "\" r=\"14\" fill=\""
      << Rgb(kSpot) << "\"/>\n"
      << "</svg>\n";
    return s;
}

bool Write(const QString& path, const QByteArray& bytes) {
    // Missing parent directories are created first. The result is false unless the file opens and
    // every byte is written.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    // At least one size is needed besides the output directory.
    if (argc < 3) {
        std::fprintf(stderr, "usage: make-icon OUTDIR SIZE...\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The SVG is written before any size is checked, so a bad size later still leaves the SVG in
    // place.
    if (!Write(out + "/scalable/apps/corva.svg", Svg().toUtf8())) {
        std::fprintf(stderr, "make-icon: cannot write the SVG icon in %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        // atoi gives 0 for text that is not a number, which the range check then rejects.
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "make-icon: bad size %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // The image starts transparent, so the area outside the rounded background stays clear.
        image.fill(Qt::transparent);
        QPainter p(&image);
        // Scaling maps the 256-unit canvas onto the image: size 48 gives a factor of 0.1875.
        p.scale(size / kCanvas, size / kCanvas);
        Paint(p);
        // The painter is ended before the image is saved, so all painting has finished.
        p.end();
        const QString dir = out + QString("/%1x%1/apps").arg(size);
        QDir().mkpath(dir);
        if (!image.save(dir + "/corva.png", "PNG")) {
            std::fprintf(stderr, "make-icon: cannot write %s/corva.png\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
