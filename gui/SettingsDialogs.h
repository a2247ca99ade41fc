// The "Settings" menu's dialogs: "   Corva output settings" (modeless: every field takes effect
// as it changes, Cancel and the close box put everything back, the device waits for OK),
// "   Corva color settings" and "   Corva general settings" (modal, applied on OK).
#pragma once

#include <QDialog>

#include "app/SettingsEditing.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace corva {
class TLaserDevices;
}

namespace corva::gui {

class TSettingsDlg : public QDialog {
    Q_OBJECT
public:
    TSettingsDlg(TLaserDevices& devices, QWidget* parent = nullptr);

    // Nothing when already shown; otherwise the fields from the settings, shown without blocking
    // the window. playing: "Play (preview)" is down, so the device list is disabled.
    void Open(bool playing);
    TOutputSettingsEdit& Edit() { return edit_; }

    QComboBox* DeviceList() const { return device_; }
    QSpinBox* ChannelBox() const { return channel_; }
    QSpinBox* CornerRepeatBox() const { return corner_; }
    QSpinBox* FirstPointBox() const { return first_; }
    QSpinBox* LastPointBox() const { return last_; }
    QSpinBox* DistanceBox() const { return distance_; }
    QSpinBox* BlankDistanceBox() const { return blankDistance_; }
    QSpinBox* ShiftBox() const { return shift_; }
    QSpinBox* ScanMaxBox() const { return scanMax_; }
    QSpinBox* ExtraBlanksBox() const { return blanks_; }
    QCheckBox* AutoAdjustBox() const { return auto_; }
    QCheckBox* NoReturnBox() const { return noReturn_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

    void accept() override;
    void reject() override;

signals:
    // OK chose the device: the window updates "Output to laser" and "Transfer to device".
    void DeviceApplied();
    // The editor's output and the scan-speed slider follow the fields.
    void PointSettingsChanged();
    void ScanMaxChanged(int scanMax);

private:
    void ShowFields();
    void DeviceChosen(int position);
    // A value the edit refuses puts the field back to the setting.
    void Take(bool (TOutputSettingsEdit::*set)(int32_t), int value);

    TLaserDevices& devices_;
    TOutputSettingsEdit edit_;
    bool filling_ = false;
    QComboBox* device_;
    QSpinBox* channel_;
    QSpinBox* corner_;
    QSpinBox* first_;
    QSpinBox* last_;
    QSpinBox* distance_;
    QSpinBox* blankDistance_;
    QSpinBox* shift_;
    QSpinBox* scanMax_;
    QSpinBox* blanks_;
    QCheckBox* auto_;
    QCheckBox* noReturn_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

class Tcolorsettingsdialog : public QDialog {
    Q_OBJECT
public:
    Tcolorsettingsdialog(TLaserDevices& devices, QWidget* parent = nullptr);
    // The fields from the settings.
    void Fill();
    TColourFields Fields() const;

    QCheckBox* InvertBlankingBox() const { return invert_; }
    QCheckBox* Port1Box() const { return port1_; }
    QCheckBox* Port2Box() const { return port2_; }
    QComboBox* Port1List() const { return port1Adr_; }
    QComboBox* Port2List() const { return port2Adr_; }
    QPushButton* Port1Settings() const { return port1Settings_; }
    QPushButton* Port2Settings() const { return port2Settings_; }

    void accept() override;

private:
    TLaserDevices& devices_;
    TColourFields shown_;
    QCheckBox* invert_;
    QCheckBox* keepColor_;
    QCheckBox* port1_;
    QCheckBox* port2_;
    QComboBox* port1Adr_;
    QComboBox* port2Adr_;
    QLabel* port1Device_;
    QLabel* port2Device_;
    QPushButton* port1Settings_;
    QPushButton* port2Settings_;
    QCheckBox* analog_;
    QCheckBox* mapIntensity_;
};

class Tgensettingsdlg : public QDialog {
    Q_OBJECT
public:
    explicit Tgensettingsdlg(QWidget* parent = nullptr);
    // Showing: the fields from the settings; playing disables the external player box.
    void Fill(bool playing);
    TGeneralFields Fields() const;
    TTrackColourEdit& Colours() { return colours_; }

    QSpinBox* ShowsBox() const { return shows_; }
    QSpinBox* FramesBox() const { return frames_; }
    QSpinBox* RedrawBox() const { return redraw_; }
    QPushButton* TrackColourButton() const { return trackColour_; }
    QPushButton* EffectTrackColourButton() const { return effectColour_; }
    QCheckBox* Box(const QString& name) const;

    void accept() override;
    void done(int result) override;

signals:
    // OK applied the fields: recent-file menus and the redraw timer follow.
    void Applied();
    // A track colour changed (or went back): the timeline repaints.
    void TrackColoursChanged();

private:
    void ShowSwatches();
    TTrackColourEdit colours_;
    bool filling_ = false;
    QSpinBox* shows_;
    QSpinBox* frames_;
    QSpinBox* redraw_;
    QComboBox* save_;
    QComboBox* export_;
    QPushButton* trackColour_;
    QPushButton* effectColour_;
};

} // namespace corva::gui
