#include "gui/Places.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace corva::gui {

TPlace::TPlace(const QString& name, const QString& description, QWidget* parent) : QWidget(parent), name_(name) {
    setAccessibleName(name);
    setAccessibleDescription(description);
    setToolTip(description);
    setMinimumSize(40, 40);
}

void TPlace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(12, 12, 16));
    p.setPen(QColor(60, 60, 72));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QColor(110, 110, 125));
    p.drawText(rect(), Qt::AlignCenter, name_);
}

TEffectPanelPlace::TEffectPanelPlace(QWidget* parent)
    : TPlace("Effects", "The effect of the edited scene or collection", parent) {}

TProjectorPanelPlace::TProjectorPanelPlace(QWidget* parent)
    : TPlace("Projector settings", "Geometry and colour adjustment of the projector", parent) {}

TControlPanel::TControlPanel(QWidget* monitor, QWidget* controls, QWidget* parent)
    : QWidget(parent), monitor_(monitor), controls_(controls) {
    monitor_->setParent(this);
    controls_->setParent(this);
    setMinimumWidth(211);
}

void TControlPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    const int controlsHeight = controls_->sizeHint().height();
    // The play controls keep to the bottom edge; the monitor is the largest square above them.
    controls_->setGeometry(1, h - controlsHeight, std::max(0, w - 2), controlsHeight);
    const int side = std::max(0, std::min(h - controlsHeight - 19, w - 4));
    monitor_->setGeometry((w - side) / 2, std::max(0, (h - controlsHeight - side) / 2), side, side);
}

} // namespace corva::gui
