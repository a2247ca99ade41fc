// trace: the outline of a picture as a framelist of one frame.
#ifdef CORVA_CLI_HAVE_QTGUI
#include <QImage>

#include "cli/Command.h"
#include "cli/Framelists.h"
#include "editor/Trace.h"

namespace corva::cli {
namespace {

int Trace(const Args& args) {
    int threshold = 10;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        // "--threshold" as the last argument has no value and falls through to the unknown-option
        // error.
        if (args[i] == "--threshold" && i + 1 < args.size()) {
            try {
                threshold = std::stoi(args[++i]);
            } catch (const std::exception&) {
                return UsageError("trace: --threshold needs a number 0..255");
            }
            // The range is checked only after parsing, so "-5" is read as a number and then
            // rejected by this test, not by the option check.
            if (threshold < 0 || threshold > 255) return UsageError("trace: --threshold needs a number 0..255");
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return UsageError("trace: unknown option " + args[i]);
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) return UsageError("trace: give one picture and one output file");
    QImage image;
    if (!image.load(QString::fromStdString(files[0]))) return Failure(files[0] + ": cannot read the picture");
    // After conversion each pixel is three bytes in R, G, B order, which is the layout the packed
    // buffer expects.
    image = image.convertToFormat(QImage::Format_RGB888);
    // Scanlines may carry padding at the end, so the rows are copied one by one into a buffer of
    // exactly width × 3 bytes per row. For example, a 5-pixel row holds 15 bytes here even if the
    // image's scanline is longer.
    std::vector<uint8_t> rgb(size_t(image.width()) * size_t(image.height()) * 3);
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(image.constScanLine(y), size_t(image.width()) * 3, rgb.begin() + ptrdiff_t(size_t(y) * size_t(image.width()) * 3));
    TAnim out;
    TFrameObj* f = out.AddFrame();
    // TraceBitmap fills the frame in place. When it returns false, this reports the point limits
    // to the user.
    if (!TraceBitmap(image.width(), image.height(), rgb.data(), threshold, *f))
        return Failure(files[0] + ": no outline found (fewer than 10 or more than 20000 points)");
    TResult r = SaveFramelist(out, files[1], {});
    return r ? 0 : Failure(r.Describe());
}

Register trace({"trace",
                "trace IMAGE OUT [--threshold N]",
                "the outlines of a picture's bright areas (or of a dark drawing on light paper) as one frame",
                Trace,
                {{"--threshold N", "the brightness, 0..255, that divides the picture's areas (default 10)"}},
                {{"corva-cli trace logo.png logo.flc --threshold 128", "the outline of a logo"}}});

} // namespace
} // namespace corva::cli
#endif
