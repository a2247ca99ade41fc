// The song's controls: "Load song", music playback on and off, and the song label whose menu
// clears the song or sets the markers from its curve. The bar makes the song state and hands it to
// the workspace; the curve it builds is drawn by the timeline's ruler.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;

namespace corva {
class TWorkspace;
}

namespace corva::gui {

class TTimelineView;

class TSongBar : public QWidget {
    Q_OBJECT
public:
    TSongBar(TWorkspace& ws, TTimelineView* timeline, QWidget* parent = nullptr);

    QToolButton* LoadButton() const { return load_; }
    QToolButton* ToggleButton() const { return toggle_; }
    QCheckBox* PlaybackBox() const { return playback_; }
    QLabel* SongLabel() const { return label_; }
    // The song label's menu: "&Clear song", and "&Set marks" while the song has a curve.
    QMenu* BuildLabelMenu();
    // Reads the music playback state into the check box.
    void Refresh();

private:
    TWorkspace& ws_;
    TTimelineView* timeline_;
    QToolButton* load_;
    QToolButton* toggle_;
    QCheckBox* playback_;
    QLabel* label_;
};

} // namespace corva::gui
