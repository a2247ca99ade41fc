#include "gui/Places.h"

#include <QResizeEvent>
#include <algorithm>

namespace corva::gui {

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
