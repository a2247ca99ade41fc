// The projector settings panel over the effect panel: which projector is edited, its geometric
// correction, colour calibration and attenuation map ("Userzone"), "Reset values", "Old values"
// and "Show testframe". Every change reaches the output with the next point. A last page shows how
// each output's DAC is doing.
#pragma once

#include <QWidget>

#include <memory>

#include "app/Observers.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace corva {
class TLaserDevices;
class TPlaybackController;
class TWorkspace;
class TIniProfile;
struct TProjectorSettings;
} // namespace corva

namespace corva::gui {

class TAttenuationView;

class TProjectorPanel : public QWidget {
    Q_OBJECT
public:
    TProjectorPanel(TPlaybackController& playback, TLaserDevices& devices, TWorkspace& workspace,
                    QWidget* parent = nullptr);
    ~TProjectorPanel() override;

    // The standard projector's settings from the settings file and its map, at start-up; the
    // registry loads physical projectors' settings from the same file.
    void LoadStandard();
    // Every projector's settings into the settings file and its map file, at close.
    void SaveAll();

    // The geometry sliders by key ("KeyX", "ShearY", "SkaleX", "PosY", ...) and the colour
    // sliders ("IntMin", "RedMax", ...).
    QSlider* Slider(const QString& key) const;
    QComboBox* Selector() const { return selector_; }
    QTabWidget* Pages() const { return pages_; }
    QCheckBox* TestFrameBox() const { return testFrame_; }
    QCheckBox* InvertXBox() const { return invertX_; }
    QCheckBox* InvertYBox() const { return invertY_; }
    QCheckBox* ChangeXYBox() const { return changeXY_; }
    QPushButton* ResetButton() const { return reset_; }
    QPushButton* OldValuesButton() const { return old_; }
    QPushButton* UseButton() const { return use_; }
    QSpinBox* AttenuationBox() const { return attenuation_; }
    TAttenuationView* AttenuationView() const { return map_; }
    // The "DAC status" page: one row per output (the standard device, then every physical
    // projector) with its DAC's state, buffer, rate and refused points, refreshed twice a second
    // while the page is shown.
    QTableWidget* StatusTable() const { return status_; }
    void RefreshStatus();
    // The projector being edited.
    TProjectorSettings& Edited() const;

    // The panel shown or hidden: "Show testframe" is unchecked either way.
    void SetPanelVisible(bool on);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void RebuildSelector();
    void Choose(int index);
    void ShowValues();
    void SliderMoved(const QString& key, int value);
    void UpdateUseButton();
    bool Physical() const;
    std::string Section() const;

    TPlaybackController& playback_;
    TLaserDevices& devices_;
    TWorkspace& ws_;
    std::unique_ptr<TIniProfile> profile_;
    int edited_ = 0; // 0 the standard projector, else physical projector edited_ - 1
    bool showing_ = false;
    QComboBox* selector_;
    QTabWidget* pages_;
    QCheckBox* testFrame_;
    QCheckBox* invertX_;
    QCheckBox* invertY_;
    QCheckBox* changeXY_;
    QPushButton* reset_;
    QPushButton* old_;
    QPushButton* use_;
    QSpinBox* attenuation_;
    TAttenuationView* map_;
    QTableWidget* status_;
    QLabel* selectionNote_;
    TSubscription playSub_, wsSub_;
};

// The attenuation map as a 128 x 128 grey image centred in its place.
class TAttenuationView : public QWidget {
    Q_OBJECT
public:
    explicit TAttenuationView(QWidget* parent = nullptr);
    void SetProjector(const TProjectorSettings* s) {
        settings_ = s;
        update();
    }
    QSize sizeHint() const override { return {136, 136}; }
    QImage Image() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TProjectorSettings* settings_ = nullptr;
};

} // namespace corva::gui
