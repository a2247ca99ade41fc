#include "gui/MainWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>

#include "core/Settings.h"
#if defined(CORVA_GUI_HAVE_SHOWS)
#include "app/ShowLoader.h"
#include "output/playback/Render.h"
#endif
#include "gui/FrameViews.h"

namespace corva::gui {

namespace {
const char* kFramelistFilter = "Framelists and shows (*.flc *.fla *.flx *.flm *.ild *.fra *.shw *.ani *.mrs);;All files (*)";
}

QString FindDemoFramelist() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        qEnvironmentVariable("CORVA_DEMO"),
        exeDir + "/../share/corva/demo/demo.flc",
        exeDir + "/../data/demo.flc",
        QStringLiteral(CORVA_SOURCE_DATA_DIR) + "/demo.flc",
    };
    for (const QString& c : candidates)
        if (!c.isEmpty() && QFileInfo(c).isFile()) return QFileInfo(c).absoluteFilePath();
    return {};
}

TMainWindow::TMainWindow() {
    setWindowTitle("Corva");
    auto* split = new QSplitter(this);
    grid_ = new TFrameGrid;
    auto* scroll = new QScrollArea;
    scroll->setWidget(grid_);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(TFrameGrid::Thumb * 2 + TFrameGrid::Gap * 3 + 20);
    view_ = new TFrameView;
    split->addWidget(scroll);
    split->addWidget(view_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    setCentralWidget(split);

    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Open framelist...", QKeySequence::Open, this, &TMainWindow::OpenClicked);
    file->addAction("Save framelist &as...", QKeySequence::SaveAs, this, &TMainWindow::SaveAsClicked);
    file->addSeparator();
    file->addAction("E&xit", QKeySequence::Quit, qApp, &QApplication::closeAllWindows);

    status_ = new QLabel;
    statusBar()->addWidget(status_, 1);
    connect(grid_, &TFrameGrid::FrameSelected, this, &TMainWindow::FrameSelected);
    resize(875, 660);
}

TMainWindow::~TMainWindow() = default;

void TMainWindow::ApplySettings() {
    const TSettingsValues& s = Settings();
    if (s.maximized) {
        showMaximized();
        return;
    }
    resize(std::max(320, s.width), std::max(240, s.height));
    if (s.left != 0 || s.top != 0) move(s.left, s.top);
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
}

void TMainWindow::ShowStatus(const QString& text) { status_->setText(text); }

void TMainWindow::ShowError(const QString& text) {
    lastError_ = text;
    status_->setText(text);
    if (isVisible() && QGuiApplication::platformName() != "offscreen") QMessageBox::warning(this, "Corva", text);
}

#if defined(CORVA_GUI_HAVE_SHOWS)
// A show is shown as the laser would show it: its first minute recorded through the effects and
// the output pipeline, one frame per instant.
static TResult LoadShowOutput(const std::string& file, TAnim& out, QString& note) {
    TLoadedShow show;
    TResult r = LoadShowOrFramelist(file, 25, show);
    if (!r) return r;
    TRecordOptions options;
    options.From = 0;
    options.To = std::min(show.Length, 6000.0);
    options.ScanSpeed = Settings().scanspeed;
    r = RecordOutput(show.Timeline, options, out);
    if (!r) return r;
    out.FileName = file;
    note = QString("show output, %1 s").arg(options.To / 100.0, 0, 'f', 1);
    if (!show.Missing.empty())
        note += QString(", framelists not found: %1").arg(QString::fromStdString(show.Missing.front()));
    return r;
}
#endif

bool TMainWindow::OpenFramelist(const QString& file) {
    auto anim = std::make_unique<TAnim>();
    showNote_.clear();
#if defined(CORVA_GUI_HAVE_SHOWS)
    TResult r = IsShowFileName(file.toStdString()) ? LoadShowOutput(file.toStdString(), *anim, showNote_)
                                                    : LoadAnyFramelist(*anim, file.toStdString());
#else
    TResult r = anim->LoadFromFile(file.toStdString());
#endif
    if (!r) {
        ShowError(QString::fromStdString(r.Describe()));
        return false;
    }
    lastError_.clear();
    anim_ = std::move(anim);
    grid_->SetFramelist(anim_.get());
    view_->SetFrame(anim_.get(), grid_->Selected());
    setWindowTitle(QFileInfo(file).fileName() + " - Corva");
    FrameSelected(grid_->Selected());
    return true;
}

void TMainWindow::OpenClicked() {
    const QString file = QFileDialog::getOpenFileName(this, "Open framelist", {}, kFramelistFilter);
    if (!file.isEmpty()) OpenFramelist(file);
}

void TMainWindow::SaveAsClicked() {
    if (!anim_) return;
    const QString file = QFileDialog::getSaveFileName(this, "Save framelist", {}, kFramelistFilter);
    if (file.isEmpty()) return;
    TResult r = anim_->SaveToFile(file.toStdString());
    if (!r) ShowError(QString::fromStdString(r.Describe()));
    else status_->setText("Saved " + QString::fromStdString(anim_->FileName));
}

void TMainWindow::FrameSelected(int index) {
    view_->SetFrame(anim_.get(), index);
    if (!anim_) return;
    QString text = QString("%1: %2 frames").arg(QString::fromStdString(anim_->FileName)).arg(anim_->GetFrameCount());
    if (!showNote_.isEmpty()) text += " (" + showNote_ + ")";
    if (TFrameObj* f = anim_->GetFrame(index)) text += QString(", frame %1: %2 points").arg(index).arg(f->GetCount());
    status_->setText(text);
}

} // namespace corva::gui
