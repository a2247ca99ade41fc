// The window's size, place and splitters: taken from the settings at start-up and put back at the
// end. The first start has no stored size and fits the window to the screen, with the splitters
// placed so that the editor, the monitor and the effect dials are all seen whole.
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSplitter>

#include <algorithm>

#include "core/Settings.h"
#include "gui/EditorView.h"
#include "gui/MainWindow.h"
#include "gui/Places.h"
#include "gui/PlayControls.h"
#include "gui/TimelineView.h"

namespace corva::gui {

namespace {

// The timeline's share of the lower area when nothing is stored: the ruler, three track rows, the
// scroll bar and the overview strip.
constexpr int TimelineWish = 180;
// What the first start leaves of the screen's free area around the window.
constexpr double FirstStartShare = 0.92;

} // namespace

QRect TMainWindow::FirstStartGeometry(const QRect& available, const QSize& minimum) {
    const QSize size(std::max(minimum.width(), int(available.width() * FirstStartShare)),
                     std::max(minimum.height(), int(available.height() * FirstStartShare)));
    // Centred on the free area; a screen smaller than the minimum keeps the window's top left in sight.
    const QPoint topLeft(available.x() + std::max(0, (available.width() - size.width()) / 2),
                         available.y() + std::max(0, (available.height() - size.height()) / 2));
    return QRect(topLeft, size);
}

void TMainWindow::ApplySettings() {
    const TSettingsValues& s = Settings();
    if (s.firststart) {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen && !isMaximized()) {
            // Never smaller than the built-in size the window always had.
            const TSettingsValues d;
            const QRect r = FirstStartGeometry(screen->availableGeometry(),
                                               minimumSize().expandedTo(QSize(d.width, d.height)));
            resize(r.size());
            move(r.topLeft());
        }
        ApplySplitters(-1, -1, s.effsplit, s.framesplit);
        return;
    }
    if (s.maximized) {
        showMaximized();
    } else {
        resize(std::max(minimumWidth(), s.width), std::max(minimumHeight(), s.height));
        // A place on a screen that is no longer there would hide the window.
        if ((s.left != 0 || s.top != 0) && QGuiApplication::screenAt(QPoint(s.left + 40, s.top + 10)))
            move(s.left, s.top);
    }
    ApplySplitters(s.horsplit, s.versplit, s.effsplit, s.framesplit);
}

void TMainWindow::ApplySplitters(int lowerHeight, int framesWidth, int effectHeight, int framelistWidth) {
    QWidget* effectStack = effSplit_->widget(1);
    // Both main splitters are kept as the size of the part at the bottom or at the right edge.
    const int h = horSplit_->height() > 0 ? horSplit_->height() : height() - 60;
    const int stackWish = effectStack->sizeHint().height();
    // Without a stored size the lower area holds the whole effect panel and a few track rows,
    // but leaves the upper area at least half of the height.
    if (lowerHeight < 0) lowerHeight = std::min(stackWish + TimelineWish, h / 2);
    const int lowerH = std::clamp(lowerHeight, MinLowerHeight, std::max(MinLowerHeight, h - MinUpperHeight));
    horSplit_->setSizes({std::max(MinUpperHeight, h - lowerH), lowerH});

    const int w = verSplit_->width() > 0 ? verSplit_->width() : width();
    int controlW = w - framesWidth;
    // Without a stored size the control panel is as wide as the square monitor the upper area
    // has room for.
    if (framesWidth < 0) controlW = (h - lowerH) - playControls_->sizeHint().height() - 19 + 4;
    // "versplit" keeps the frames area's width, so that the defaults (645 of 875) keep both limits.
    controlW = std::clamp(controlW, MinControlWidth, std::max(MinControlWidth, w - MinFramesWidth - 6));
    verSplit_->setSizes({std::max(MinFramesWidth, w - controlW), controlW});

    // The effect panel below the timeline: its dials whole unless the user made it smaller.
    const int lh = effSplit_->height() > 0 ? effSplit_->height() : lowerH;
    const int effectH = std::clamp(effectHeight >= 0 ? effectHeight : stackWish, 0,
                                   std::max(0, lh - TTimelineView::RulerHeight - TTimelineView::OverviewHeight));
    effSplit_->setSizes({lh - effectH, effectH});

    // The editor as wide as its square canvas and its side column; the framelist view the rest.
    const int fw = framesSplit_->width() - framesSplit_->handleWidth();
    if (fw <= 0 || !editor_->isVisible()) return;
    // The tool strip wraps to the new width first, which sets the editor's height.
    if (QLayout* frames = verSplit_->widget(0)->layout()) frames->activate();
    int listW = framelistWidth;
    if (listW < 0) {
        const QWidget* canvasBox = editor_->ScrollBox();
        listW = fw - (editor_->width() - canvasBox->width() + canvasBox->height());
    }
    listW = std::clamp(listW, framelist_->minimumSizeHint().width(),
                       std::max(framelist_->minimumSizeHint().width(), fw - editor_->minimumSizeHint().width()));
    framesSplit_->setSizes({fw - listW, listW});
}

void TMainWindow::StoreSettings() const {
    TSettingsValues& s = Settings();
    s.maximized = isMaximized();
    if (!s.maximized) {
        s.width = width();
        s.height = height();
        s.left = x();
        s.top = y();
    }
    s.horsplit = lower_->height();
    s.versplit = verSplit_->width() - control_->width();
    // A hidden part keeps the size it had when it was last seen.
    if (QWidget* effectStack = effSplit_->widget(1); effectStack->isVisible()) s.effsplit = effectStack->height();
    if (editor_->isVisible() && framelist_->isVisible()) s.framesplit = framelist_->width();
    // The values now hold a real window's geometry: a later window of this run takes them.
    s.firststart = false;
}

} // namespace corva::gui
