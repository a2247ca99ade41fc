// The two dialogs of the track labels' menu: the logical projector dialog, which names a
// projector, gives it a device and assigns it to the selected tracks, and the advanced projector
// settings, which edit every track's and projector's assignment as a grid applied at once.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "show/ProjectorGrid.h"

class QComboBox;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;

namespace corva {
class TWorkspace;
}

namespace corva::gui {

// An output device a projector can play on, with its channel count.
struct TDeviceChoice {
    std::string Name;
    int32_t Channels = 1;
};

// "  Projector".
class TProjectorNameDialog : public QDialog {
    Q_OBJECT
public:
    // devices: the loaded frame devices, listed after "Standard device".
    TProjectorNameDialog(TWorkspace& ws, std::vector<TDeviceChoice> devices, QWidget* parent = nullptr);

    QComboBox* NameBox() const { return name_; }
    QComboBox* DeviceBox() const { return device_; }
    QSpinBox* ChannelBox() const { return channel_; }
    QPushButton* AssignDeviceButton() const { return assignDevice_; }
    QPushButton* AssignTracksButton() const { return assignTracks_; }
    QPushButton* AdvancedButton() const { return advanced_; }

private:
    void ShowProjector(const QString& name);
    void DeviceChosen();
    TWorkspace& ws_;
    std::vector<TDeviceChoice> devices_;
    QComboBox* name_;
    QComboBox* device_;
    QSpinBox* channel_;
    QPushButton* assignDevice_;
    QPushButton* assignTracks_;
    QPushButton* advanced_;
};

// "   Corva projector settings": tracks × logical projectors, and logical × physical projectors.
class TProjectorGridDialog : public QDialog {
    Q_OBJECT
public:
    TProjectorGridDialog(TWorkspace& ws, std::vector<TDeviceEntry> physical, QWidget* parent = nullptr);

    QTableWidget* TrackGrid() const { return tracks_; }
    QTableWidget* DeviceGrid() const { return devices_; }
    QPushButton* TracksButton() const { return tracksButton_; }
    QPushButton* DevicesButton() const { return devicesButton_; }
    const TProjectorGrid& Grid() const { return grid_; }

    void accept() override;

private:
    void Fill();
    TWorkspace& ws_;
    TProjectorGrid grid_;
    QStackedWidget* stack_;
    QTableWidget* tracks_;
    QTableWidget* devices_;
    QPushButton* tracksButton_;
    QPushButton* devicesButton_;
};

} // namespace corva::gui
