// "    Corva parallel port settings": the DAC configuration of one parallel port (DACs with their
// channels and write pins, address lines, 1-bit outputs, signal ranges, Popelscan), with the
// enabling rules, the pin check ("Signal in use"), and loading and saving ".pds" files.
#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <string>

#include "output/devices/ParallelPort.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace corva::gui {

class TParDacForm : public QDialog {
    Q_OBJECT
public:
    // port 0 or 1: the configuration shown is that port's, and OK applies to it.
    explicit TParDacForm(int port, QWidget* parent = nullptr);

    // Tests choose the files; none: a file dialog asks.
    std::function<std::string(bool save)> AskFile;

    const TDacConfig& Config() const { return config_; }
    const std::string& FileName() const { return file_; }
    bool LoadFile(const std::string& file);
    bool SaveFile(const std::string& file);

    QComboBox* ChannelsList(int dac) const { return channels_[size_t(dac)]; }
    QComboBox* ChannelList(int dac, int slot) const { return signal_[size_t(dac)][size_t(slot)]; }
    QComboBox* WriteList(int dac) const { return write_[size_t(dac)]; }
    QComboBox* AddressList(int line) const { return address_[size_t(line)]; }
    // red, green, blue, blanking, shutter
    QComboBox* OneBitList(int index) const { return oneBit_[size_t(index)]; }
    QSpinBox* LoBox(int signal) const { return lo_[size_t(signal)]; }
    QSpinBox* HiBox(int signal) const { return hi_[size_t(signal)]; }
    QCheckBox* PopelscanBox() const { return popelscan_; }
    QLabel* InUseLabel() const { return inUse_; }
    QLabel* FileLabel() const { return fileLabel_; }
    QPushButton* LoadButton() const { return load_; }
    QPushButton* SaveButton() const { return save_; }

    void accept() override;

private:
    void Show();
    void PinChosen(DacDialog::TPinList list, int index, QComboBox* box);
    void Changed();

    int port_;
    TDacConfig config_;
    std::string file_;
    bool filling_ = false;
    std::array<QComboBox*, 4> channels_{};
    std::array<std::array<QComboBox*, 8>, 4> signal_{};
    std::array<QComboBox*, 4> write_{};
    std::array<QComboBox*, 3> address_{};
    std::array<QComboBox*, 5> oneBit_{};
    std::array<QSpinBox*, SignalCount + 1> lo_{}, hi_{};
    QCheckBox* popelscan_;
    QCheckBox* v2_;
    QLabel* inUse_;
    QLabel* fileLabel_;
    QPushButton* load_;
    QPushButton* save_;
    QTimer* inUseTimer_;
};

} // namespace corva::gui
