/*
 * Edits a working copy, config_, of one parallel port's DAC configuration. Every list or box
 * writes into config_, then Changed runs DacDialog::ApplyRules and Show, which rewrites each
 * widget from config_ with filling_ set so that the resulting signals are ignored. Pin lists go
 * through PinChosen, where DacDialog::ChoosePin may refuse a pin; the refusal flashes "Signal in
 * use" for a second and restores the old choice. Load and Save exchange config_ with ".pds" files.
 * Only accept hands config_ to the port and the file name to the settings; Cancel drops both.
 */
#include "gui/ParallelPortDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Settings.h"

namespace corva::gui {

namespace {

// The list index is stored as the signal number, so the order is the numbering; the range rows use
// entries from index 1 on, so "none" gets no range row.
const QStringList kSignals = {"none", "x", "y", "z", "blanking", "red", "green", "blue", "shutter"};
// The chosen index is stored as WritePin or AddressPin, so the order of this list is the meaning
// of those values.
const QStringList kControlPins = {"none", "Strobe (Pin 1)", "Autofd (Pin 14)", "Init (Pin 16)", "Sel Inp (Pin 17)"};
// The control pins come first in the same order as kControlPins, followed by the data lines; the
// index is stored as OneBitPin.
const QStringList kOneBitPins = {"none",         "Strobe (Pin 1)", "Autofeed (Pin 14)", "Init (Pin 16)",
                                 "Select Input (Pin 17)", "D0 (Pin 2)", "D1 (Pin 3)", "D2 (Pin 4)",
                                 "D3 (Pin 5)",   "D4 (Pin 6)",     "D5 (Pin 7)",        "D6 (Pin 8)",
                                 "D7 (Pin 9)"};
// Labels and object-name suffixes of the five 1-bit rows, in the order of OneBitPin and oneBit_.
const char* const kOneBitNames[5] = {"red", "green", "blue", "blank", "shutter"};

// The combo box is created without a parent and gets one when its layout is installed on the
// dialog.
QComboBox* List(const QString& name, const QStringList& items) {
    auto* b = new QComboBox;
    b->setObjectName(name);
    b->addItems(items);
    return b;
}

// A reference is returned so that accept can store the file name; any port other than 0 uses the
// second setting.
std::string& ConfigFileSetting(int port) {
    return port == 0 ? Settings().pardacconfigfile0 : Settings().pardacconfigfile1;
}

} // namespace

// The port is masked to its lowest bit, so 2 selects port 0 and 3 selects port 1.
TParDacForm::TParDacForm(int port, QWidget* parent) : QDialog(parent), port_(port & 1) {
    setObjectName("TParDacForm");
    setWindowTitle("    Corva parallel port settings");
    setModal(true);

    auto* dacs = new QGroupBox("DACs");
    auto* dacGrid = new QGridLayout(dacs);
    // Each DAC takes two grid columns, one for labels and one for lists: DAC 3 (n = 2) uses
    // columns 4 and 5.
    for (int n = 0; n < 4; ++n) {
        dacGrid->addWidget(new QLabel(QString("DAC %1").arg(n + 1)), 0, n * 2, 1, 2);
        channels_[size_t(n)] = List(QString("Channels%1").arg(n + 1), {"none", "1", "2", "4", "8"});
        dacGrid->addWidget(new QLabel("Channels"), 1, n * 2);
        dacGrid->addWidget(channels_[size_t(n)], 1, n * 2 + 1);
        // Slot rows start at grid row 2; the Write row is fixed at row 10, below the at most eight
        // slots (rows 2 to 9) that signal_ can hold.
        for (int k = 0; k < DacSlots[size_t(n)]; ++k) {
            QComboBox* b = List(QString("Dac%1Channel%2").arg(n + 1).arg(k + 1), kSignals);
            signal_[size_t(n)][size_t(k)] = b;
            dacGrid->addWidget(new QLabel(QString("Ch %1").arg(k + 1)), 2 + k, n * 2);
            dacGrid->addWidget(b, 2 + k, n * 2 + 1);
            // An index of -1 (no current item) is stored as 0, "none".
            connect(b, &QComboBox::currentIndexChanged, this, [this, n, k](int i) {
                if (filling_) return;
                config_.DacSignal[size_t(n)][size_t(k)] = std::max(i, 0);
                Changed();
            });
        }
        write_[size_t(n)] = List(QString("Write%1").arg(n + 1), kControlPins);
        dacGrid->addWidget(new QLabel("Write:"), 10, n * 2);
        dacGrid->addWidget(write_[size_t(n)], 10, n * 2 + 1);
        // The list index is stored, not the number of channels: choosing "4" stores 3.
        connect(channels_[size_t(n)], &QComboBox::currentIndexChanged, this, [this, n](int i) {
            if (filling_) return;
            config_.ChannelCount[size_t(n)] = std::max(i, 0);
            Changed();
        });
        QComboBox* w = write_[size_t(n)];
        // Pins go through PinChosen rather than straight into config_, because a pin may be
        // refused; the handler reads the box's index itself.
        connect(w, &QComboBox::currentIndexChanged, this, [this, n, w] { PinChosen(DacDialog::WriteList, n, w); });
    }

    auto* lines = new QGroupBox("Address and 1-bit outputs");
    auto* lineGrid = new QGridLayout(lines);
    for (int a = 0; a < 3; ++a) {
        QComboBox* b = List(QString("A%1").arg(a), kControlPins);
        address_[size_t(a)] = b;
        lineGrid->addWidget(new QLabel(QString("A%1").arg(a)), a, 0);
        lineGrid->addWidget(b, a, 1);
        connect(b, &QComboBox::currentIndexChanged, this, [this, a, b] { PinChosen(DacDialog::AddressList, a, b); });
    }
    // The 1-bit outputs may also use the data lines D0 to D7, which the write and address lists do
    // not offer.
    for (int i = 0; i < 5; ++i) {
        QComboBox* b = List(QString("OneBit_%1").arg(kOneBitNames[i]), kOneBitPins);
        oneBit_[size_t(i)] = b;
        lineGrid->addWidget(new QLabel(kOneBitNames[i]), i, 2);
        lineGrid->addWidget(b, i, 3);
        connect(b, &QComboBox::currentIndexChanged, this, [this, i, b] { PinChosen(DacDialog::OneBitList, i, b); });
    }

    auto* ranges = new QGroupBox("Range");
    auto* rangeGrid = new QGridLayout(ranges);
    // Signal s is shown on grid row s - 1; element 0 of lo_ and hi_ stays null.
    for (int s = 1; s <= SignalCount; ++s) {
        lo_[size_t(s)] = new QSpinBox;
        hi_[size_t(s)] = new QSpinBox;
        lo_[size_t(s)]->setObjectName(QString("Lo_%1").arg(kSignals[s]));
        hi_[size_t(s)]->setObjectName(QString("Hi_%1").arg(kSignals[s]));
        rangeGrid->addWidget(new QLabel(kSignals[s]), s - 1, 0);
        for (int side = 0; side < 2; ++side) {
            QSpinBox* box = side == 0 ? lo_[size_t(s)] : hi_[size_t(s)];
            box->setRange(0, 255);
            rangeGrid->addWidget(box, s - 1, 1 + side);
            // A range edit goes straight into config_ without Changed, so no rule is applied and
            // no widget is redrawn.
            connect(box, &QSpinBox::valueChanged, this, [this, s, side](int v) {
                if (filling_) return;
                (side == 0 ? config_.Lo : config_.Hi)[size_t(s)] = v;
            });
        }
    }

    popelscan_ = new QCheckBox("Popelscan");
    popelscan_->setObjectName("Popelscan");
    v2_ = new QCheckBox("V2 (16 bit TTL board)");
    v2_->setObjectName("PopelscanV2");
    v2_->hide();
    connect(popelscan_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        config_.Popelscan = on;
        Changed();
    });
    inUse_ = new QLabel("Signal in use");
    inUse_->setObjectName("SignalInUse");
    inUse_->setStyleSheet("color: red; font-weight: bold");
    inUse_->hide();
    // Starting the single-shot timer again on a second refusal pushes the hiding one second
    // further out.
    inUseTimer_ = new QTimer(this);
    inUseTimer_->setSingleShot(true);
    inUseTimer_->setInterval(1000);
    connect(inUseTimer_, &QTimer::timeout, inUse_, &QWidget::hide);

    fileLabel_ = new QLabel;
    fileLabel_->setObjectName("ConfigurationFile");
    load_ = new QPushButton("Load...");
    load_->setObjectName("Load");
    save_ = new QPushButton("Save...");
    save_->setObjectName("Save");
    // An empty string, the result when the file dialog is cancelled, is treated by both handlers
    // as nothing to do.
    auto ask = [this](bool save) -> std::string {
        if (AskFile) return AskFile(save);
        const QString filter = "Parallel DAC settings (*.pds)";
        const QString name = save ? QFileDialog::getSaveFileName(this, {}, {}, filter)
                                  : QFileDialog::getOpenFileName(this, {}, {}, filter);
        return name.toStdString();
    };
    connect(load_, &QPushButton::clicked, this, [this, ask] {
        const std::string f = ask(false);
        // The warning appears only when AskFile is unset, so a caller-supplied chooser never faces
        // a modal box.
        if (!f.empty() && !LoadFile(f) && !AskFile)
            QMessageBox::warning(this, windowTitle(), QString("Could not load %1").arg(QString::fromStdString(f)));
    });
    connect(save_, &QPushButton::clicked, this, [this, ask] {
        const std::string f = ask(true);
        if (!f.empty() && !SaveFile(f) && !AskFile)
            QMessageBox::warning(this, windowTitle(), QString("Could not save %1").arg(QString::fromStdString(f)));
    });

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel("Configuration:"));
    fileRow->addWidget(fileLabel_, 1);
    fileRow->addWidget(load_);
    fileRow->addWidget(save_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(popelscan_);
    bottom->addWidget(v2_);
    bottom->addWidget(inUse_);
    bottom->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* middle = new QHBoxLayout;
    middle->addWidget(lines);
    middle->addWidget(ranges);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(dacs);
    layout->addLayout(middle);
    layout->addLayout(bottom);
    layout->addWidget(buttons);

    // The dialog starts from the port's current configuration and its stored file name.
    config_ = ParallelOutput().ShowDacConfig(port_);
    file_ = ConfigFileSetting(port_);
    Show();
}

void TParDacForm::Show() {
    filling_ = true;
    // The enabling rules are evaluated once from config_ before any widget is set, so every box is
    // judged on the same state.
    const bool counts = DacDialog::ChannelCountEnabled(config_);
    for (int n = 0; n < 4; ++n) {
        channels_[size_t(n)]->setCurrentIndex(config_.ChannelCount[size_t(n)]);
        channels_[size_t(n)]->setEnabled(counts);
        for (int k = 0; k < DacSlots[size_t(n)]; ++k) {
            QComboBox* b = signal_[size_t(n)][size_t(k)];
            b->setCurrentIndex(config_.DacSignal[size_t(n)][size_t(k)]);
            b->setEnabled(DacDialog::ChannelEnabled(config_, n, k));
        }
        write_[size_t(n)]->setCurrentIndex(config_.WritePin[size_t(n)]);
        write_[size_t(n)]->setEnabled(DacDialog::WriteEnabled(config_, n));
    }
    for (int a = 0; a < 3; ++a) {
        address_[size_t(a)]->setCurrentIndex(config_.AddressPin[size_t(a)]);
        address_[size_t(a)]->setEnabled(DacDialog::AddressEnabled(config_, a));
    }
    for (int i = 0; i < 5; ++i)
        oneBit_[size_t(i)]->setCurrentIndex(config_.OneBitPin[size_t(i)]);
    for (int s = 1; s <= SignalCount; ++s) {
        lo_[size_t(s)]->setValue(config_.Lo[size_t(s)]);
        hi_[size_t(s)]->setValue(config_.Hi[size_t(s)]);
    }
    popelscan_->setChecked(config_.Popelscan);
    v2_->setChecked(config_.PopelscanV2);
    v2_->setEnabled(config_.Popelscan);
    // Only the file's name is shown, without its folder, and "Unnamed" appears when no file has
    // been loaded or saved.
    fileLabel_->setText(file_.empty() ? QString("Unnamed") : QFileInfo(QString::fromStdString(file_)).fileName());
    filling_ = false;
}

// ApplyRules runs before Show so that the widgets show the configuration as the rules have
// corrected it.
void TParDacForm::Changed() {
    DacDialog::ApplyRules(config_);
    Show();
}

void TParDacForm::PinChosen(DacDialog::TPinList list, int index, QComboBox* box) {
    if (filling_) return;
    // On refusal config_ keeps the old pin, and Show puts the box back to it.
    if (!DacDialog::ChoosePin(config_, list, index, std::max(box->currentIndex(), 0))) {
        // The list goes back to its previous choice.
        inUse_->show();
        inUseTimer_->start();
        Show();
        return;
    }
    Changed();
}

bool TParDacForm::LoadFile(const std::string& file) {
    // Loading into a copy means that a failed load leaves config_ and file_ untouched.
    TDacConfig loaded = config_;
    if (!LoadDacConfig(file, loaded)) return false;
    // Files are not pin-checked; the enabling rules still apply.
    DacDialog::ApplyRules(loaded);
    config_ = loaded;
    file_ = file;
    Show();
    return true;
}

bool TParDacForm::SaveFile(const std::string& file) {
    // Saving does not alter config_; Show only refreshes the file label with the new name.
    if (!SaveDacConfig(file, config_)) return false;
    file_ = file;
    Show();
    return true;
}

void TParDacForm::accept() {
    // Only here do the port and the stored file name change; rejecting the dialog leaves both as
    // they were.
    ParallelOutput().ApplyDacConfig(port_, config_);
    ConfigFileSetting(port_) = file_;
    QDialog::accept();
}

} // namespace corva::gui
