/*
 * Builds the main window's small dialogs and answers the workspace's questions with Qt message
 * boxes and file dialogs. Each question maps Qt's buttons onto TAnswer or a bool. The file
 * questions return an empty string when the user cancels, because Qt's file dialogs return an
 * empty name then. TProgressForm is shown by Begin, updated through SetFile and SetPercent, and
 * hidden by End. Its stop flag is set by Esc or RequestStop, read by the running job through
 * StopRequested, and cleared only by Begin.
 */
#include "gui/Dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

namespace corva::gui {

namespace {
// Qt separates filter entries with ";;". The second entry lets the user pick files of any
// extension.
const char* kShowFilter = "Shows (*.shw *.ani *.mrs *.sho);;All files (*)";
const char* kFramelistFilter = "Framelists (*.fra *.fla *.flx *.flc *.flm *.ild);;All files (*)";
} // namespace

TShowInfoDlg::TShowInfoDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("   Show info");
    auto* layout = new QVBoxLayout(this);
    text_ = new QTextEdit;
    text_->setAcceptRichText(true);
    layout->addWidget(text_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The OK button is kept so SetText can disable it for a read-only text.
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, 300);
}

void TShowInfoDlg::SetText(const QString& text, bool editable) {
    text_->setPlainText(text);
    text_->setReadOnly(!editable);
    // With OK disabled, the read-only view can only be closed, so exec never returns Accepted.
    ok_->setEnabled(editable);
}

QString TShowInfoDlg::Text() const { return text_->toPlainText(); }

TFrameRateDlg::TFrameRateDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("   Framerate");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Frames/sec"));
    rate_ = new QSpinBox;
    // The spin box clamps any rate to 5 through 100, including a value given to SetRate. The rate
    // is 50 until SetRate is called.
    rate_->setRange(5, 100);
    rate_->setValue(50);
    row->addWidget(rate_);
    layout->addLayout(row);
    // There is only an OK button. Esc or the close box rejects the dialog, which makes
    // AskFramerate return false.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

int TFrameRateDlg::Rate() const { return rate_->value(); }
void TFrameRateDlg::SetRate(int rate) { rate_->setValue(rate); }

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("   Progress");
    auto* layout = new QVBoxLayout(this);
    activity_ = new QLabel("Loading:");
    file_ = new QLabel;
    file_->setAlignment(Qt::AlignHCenter);
    fileBar_ = new QProgressBar;
    fileBar_->setRange(0, 100);
    countBar_ = new QProgressBar;
    // A 0 to 0 range makes Qt draw a busy bar; Begin replaces it with the real file count.
    countBar_->setRange(0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{activity_, file_, fileBar_, countBar_})
        layout->addWidget(w);
    setMinimumWidth(360);
}

void TProgressForm::Begin(const QString& activity, const QString& file, int fileCount) {
    // The stop flag is cleared first, so an Esc from an earlier job cannot stop this one.
    stop_ = false;
    activity_->setText(activity);
    // The range ends at fileCount - 1, so the last file's index fills the bar. For four files the
    // range is 0 to 3. With one file the range is 0 to 0, so the bar shows as busy.
    countBar_->setRange(0, std::max(0, fileCount - 1));
    SetFile(file, 0);
    SetPercent(0);
    show();
    raise();
}

void TProgressForm::SetFile(const QString& file, int index) {
    // The full name is kept so ElideFile can shorten it again after every resize.
    fullFile_ = file;
    countBar_->setValue(index);
    ElideFile();
}

// Values outside 0 to 100 are clamped to the nearest end.
void TProgressForm::SetPercent(int percent) { fileBar_->setValue(std::clamp(percent, 0, 100)); }

void TProgressForm::End() { hide(); }

void TProgressForm::SetActivity(const QString& activity) { activity_->setText(activity); }

void TProgressForm::ElideFile() {
    // The name is shortened in the middle to the dialog's width minus 30 pixels. The floor of 0
    // handles a dialog narrower than that.
    file_->setText(QFontMetrics(file_->font()).elidedText(fullFile_, Qt::ElideMiddle, std::max(0, width() - 30)));
}

void TProgressForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ElideFile();
}

void TProgressForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Accepting Esc here stops QDialog from rejecting and closing the form. The form stays up
        // until the job calls End.
        stop_ = true;
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

TAnswer TQtQuestions::SaveQuestion() {
    // Yes is the default button. Any other result, including Esc, maps to Cancel.
    switch (QMessageBox::question(parent_, "Show has changed", "Save current show?",
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes: return TAnswer::Yes;
    case QMessageBox::No: return TAnswer::No;
    default: return TAnswer::Cancel;
    }
}

bool TQtQuestions::Confirm(const std::string& text, const std::string& caption) {
    // Only Ok gives true; Cancel, Esc and the close box give false.
    return QMessageBox::question(parent_, QString::fromStdString(caption), QString::fromStdString(text),
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

std::string TQtQuestions::OpenShowFile() {
    return QFileDialog::getOpenFileName(parent_, "Open show", {}, kShowFilter).toStdString();
}

std::string TQtQuestions::SaveShowFile(const std::string& current) {
    QString file = QFileDialog::getSaveFileName(parent_, "Save show", QString::fromStdString(current), kShowFilter);
    // ".shw" is appended only when the chosen name has no suffix at all. For example, "tour"
    // becomes "tour.shw" while "tour.ani" is kept. A cancelled dialog stays empty.
    if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty()) file += ".shw";
    return file.toStdString();
}

std::string TQtQuestions::OpenFramelistFile() {
    return QFileDialog::getOpenFileName(parent_, "Open framelist", {}, kFramelistFilter).toStdString();
}

std::string TQtQuestions::OpenSongFile() {
    // libsndfile reads more than the classic three; they are offered as well.
    return QFileDialog::getOpenFileName(parent_, "Load song", {}, "Music (*.wav *.mp3 *.cda *.flac *.ogg)")
        .toStdString();
}

std::string TQtQuestions::SaveFramelistFile(const std::string& current) {
    // Unlike SaveShowFile, no extension is added here.
    return QFileDialog::getSaveFileName(parent_, "Save framelist", QString::fromStdString(current), kFramelistFilter)
        .toStdString();
}

bool TQtQuestions::AskFramerate(int32_t& rate) {
    TFrameRateDlg dlg(parent_);
    dlg.SetRate(rate);
    // On cancel the caller's rate is left unchanged.
    if (dlg.exec() != QDialog::Accepted) return false;
    rate = dlg.Rate();
    return true;
}

bool TQtQuestions::EditShowInfo(std::u32string& text) {
    TShowInfoDlg dlg(parent_);
    // The text is converted from UTF-32 to QString and back. It is written to the caller only on
    // OK.
    dlg.SetText(QString::fromStdU32String(text), true);
    if (dlg.exec() != QDialog::Accepted) return false;
    text = dlg.Text().toStdU32String();
    return true;
}

TAnswer TQtQuestions::ChangedFramelists(const std::vector<std::string>& names) {
    QStringList list;
    for (const auto& n : names)
        list << QString::fromStdString(n);
    // The changed names follow the question, one per line.
    switch (QMessageBox::question(parent_, "  Changed framelists", "Save changed framelists?\n\n" + list.join("\n"),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes: return TAnswer::Yes;
    case QMessageBox::No: return TAnswer::No;
    default: return TAnswer::Cancel;
    }
}

void TQtQuestions::Inform(const std::string& text, const std::string& caption) {
    QMessageBox::information(parent_, QString::fromStdString(caption), QString::fromStdString(text));
}

void ShowAboutBox(QWidget* parent) {
    // QMessageBox::about renders the HTML markup in the text.
    QMessageBox::about(parent, "About Corva",
                       "<b>Corva</b><p>Laser-show editor and player for Linux.</p>"
                       "<p>Draw frames, arrange them with effects on the tracks of a timeline against a song, "
                       "and play the show to laser projectors.</p>");
}

} // namespace corva::gui
