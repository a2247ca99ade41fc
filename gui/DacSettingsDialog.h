// "   Corva DAC settings" (Settings menu, "DAC settings..."): the network DACs the user sets up,
// kept in corva.ini, section "DACs". It lists the channels the plug-ins found, adds IDN units and
// Ether Dreams by address, sets the mode of an IDN channel and the rate and buffer of an Ether
// Dream known only by its address, and asks the plug-ins to search again ("Rescan").
//
// Modeless. OK keeps the fields in the settings and, when they changed, scans again; Cancel and
// the close box put the settings back. Rescan, and a scan on OK, are refused while something plays:
// a plug-in's search would hold up its output.
#pragma once

#include <QDialog>
#include <functional>

#include "core/Settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace corva {
class TLaserDevices;
}

namespace corva::gui {

class TDacSettingsDlg : public QDialog {
    Q_OBJECT
public:
    TDacSettingsDlg(TLaserDevices& devices, QWidget* parent = nullptr);

    // Nothing when already shown; otherwise the fields from the settings, shown without blocking.
    void Open(bool playing);
    // The list of channels again, from the plug-ins that have answered (the window calls it when
    // one answers).
    void Refresh();
    // The settings the fields hold; false (and a note in the dialog) when an address or a mode is
    // not valid.
    bool Fields(TDacSettings& out);
    // Something plays: no scan.
    std::function<bool()> IsPlaying;

    QTableWidget* DacList() const { return list_; }
    QLineEdit* AddressEdit() const { return address_; }
    QLineEdit* IdnAddressesEdit() const { return idnAddresses_; }
    QLineEdit* IdnModesEdit() const { return idnModes_; }
    QLineEdit* EtherDreamAddressesEdit() const { return edAddresses_; }
    QCheckBox* IdnBroadcastBox() const { return broadcast_; }
    QSpinBox* EtherDreamRateBox() const { return edRate_; }
    QSpinBox* EtherDreamBufferBox() const { return edBuffer_; }
    QPushButton* AddIdnButton() const { return addIdn_; }
    QPushButton* AddEtherDreamButton() const { return addEtherDream_; }
    QPushButton* RescanButton() const { return rescan_; }
    QLabel* Note() const { return note_; }

    void accept() override;
    void reject() override;

private:
    void ShowFields(const TDacSettings& d);
    void AddAddress(QLineEdit* list);
    // Scans with the fields' settings; false when refused.
    bool Rescan();
    void SetMode(const QString& who, const QString& mode);

    TLaserDevices& devices_;
    TDacSettings opened_; // the settings when the dialog was shown, for Cancel
    QTableWidget* list_;
    QLineEdit* address_;
    QLineEdit* idnAddresses_;
    QLineEdit* idnModes_;
    QLineEdit* edAddresses_;
    QCheckBox* broadcast_;
    QSpinBox* edRate_;
    QSpinBox* edBuffer_;
    QPushButton* addIdn_;
    QPushButton* addEtherDream_;
    QPushButton* rescan_;
    QLabel* searching_;
    QLabel* note_;
    QLabel* environment_;
};

} // namespace corva::gui
