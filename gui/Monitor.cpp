/*
 * Draws the playback controller's current picture on a black ground: every FrameChanged event
 * schedules a repaint, and paintEvent scales each line from the picture's Side-by-Side space to
 * the widget. Width and height are scaled separately, so a non-square widget stretches the
 * picture.
 */
#include "gui/Monitor.h"

#include <QPainter>

#include "app/PlaybackController.h"

namespace corva::gui {

TMonitor::TMonitor(TPlaybackController& playback, QWidget* parent) : QWidget(parent), playback_(playback) {
    setObjectName("Monitor");
    setAccessibleName("Monitor");
    setAccessibleDescription("What the laser shows while the show plays");
    setMinimumSize(40, 40);
    // The paint event fills the whole rectangle black first, so Qt may skip clearing the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    sub_ = playback_.Events.Subscribe([this](TPlaybackEvent e) {
        if (e == TPlaybackEvent::FrameChanged) update();
    });
}

void TMonitor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::Antialiasing);
    const double sx = double(width()) / TMonitorPicture::Side, sy = double(height()) / TMonitorPicture::Side;
    // Two pixels wide: antialiased one-pixel lines come out dim, and the beam is bright.
    QPen pen;
    pen.setWidthF(2.0);
    pen.setCapStyle(Qt::RoundCap);
    for (const TMonitorPicture::TLine& l : playback_.Picture().Lines) {
        pen.setColor(QColor(RedOf(l.Color), GreenOf(l.Color), BlueOf(l.Color)));
        p.setPen(pen);
        const QPointF a(l.X0 * sx, l.Y0 * sy), b(l.X1 * sx, l.Y1 * sy);
        // A zero-length line is a single beam point and is drawn as a point so it still shows.
        if (a == b)
            p.drawPoint(a);
        else
            p.drawLine(a, b);
    }
}

} // namespace corva::gui
