/*
 * Puts the song controls in one row and connects the workspace's music to them. A TMusicHost is
 * given callbacks that update the song label, tooltip, ruler and waveform on this widget's thread,
 * and is handed to the workspace with SetMusic. The buttons and the label's context menu call
 * workspace song operations, and each is followed by Refresh, which syncs the playback box with
 * the music's state.
 */
#include "gui/SongBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include "app/Workspace.h"
#include "gui/TimelineView.h"
#include "music/Music.h"

namespace corva::gui {

TSongBar::TSongBar(TWorkspace& ws, TTimelineView* timeline, QWidget* parent)
    : QWidget(parent), ws_(ws), timeline_(timeline) {
    setObjectName("SongBar");
    load_ = new QToolButton;
    load_->setText("Song");
    load_->setToolTip("Load song");
    load_->setAccessibleName("Load song");
    toggle_ = new QToolButton;
    toggle_->setText("\u266A");
    toggle_->setToolTip("Turn music playback on/off");
    toggle_->setAccessibleName("Turn music playback on/off");
    playback_ = new QCheckBox("Music playback");
    playback_->setToolTip("Synchronize music playback");
    label_ = new QLabel("No song");
    label_->setAccessibleName("Song");
    label_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(load_);
    layout->addWidget(toggle_);
    layout->addWidget(playback_);
    layout->addWidget(label_);

    // The host's calls may come from the curve's thread: they run on this widget's thread.
    QPointer<TSongBar> self(this);
    // AutoConnection runs fn at once when the caller is already on the widget's thread, and queues
    // it otherwise. The QPointer turns null once the widget is gone, so later calls do nothing;
    // queued lambdas check it again because they run afterwards.
    auto onThread = [self](auto fn) {
        if (self) QMetaObject::invokeMethod(self.data(), fn, Qt::AutoConnection);
    };
    TMusicHost host;
    host.SetSongLabel = [self, onThread](const std::string& text) {
        onThread([self, text] {
            if (!self) return;
            self->label_->setText(QString::fromStdString(text));
            self->Refresh();
        });
    };
    host.RedrawRuler = [self, onThread] {
        onThread([self] {
            if (self && self->timeline_) self->timeline_->Ruler()->update();
        });
    };
    // Always queued, even from the widget's thread, so SongCurveDone and the repaint run later
    // from the event loop, not inside the caller.
    host.WaveformDone = [self](int32_t count) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, count] {
                if (!self) return;
                self->ws_.SongCurveDone(count);
                if (self->timeline_) self->timeline_->RepaintAll();
            },
            Qt::QueuedConnection);
    };
    host.Message = [self, onThread](const std::string& text) {
        onThread([self, text] {
            if (self) self->label_->setToolTip(QString::fromStdString(text));
        });
    };
    // The host is complete before it is moved into the default music, so none of its callbacks is
    // missing.
    ws_.SetMusic(TMusic::MakeDefault(std::move(host)));

    connect(load_, &QToolButton::clicked, this, [this] {
        ws_.LoadSong();
        Refresh();
    });
    connect(toggle_, &QToolButton::clicked, this, [this] {
        // Flips the current playback state; with no music only Refresh runs.
        if (TMusic* m = ws_.Music()) ws_.SetMusicPlayback(!m->MusicPlayback());
        Refresh();
    });
    connect(playback_, &QCheckBox::clicked, this, [this](bool on) {
        ws_.SetMusicPlayback(on);
        Refresh();
    });
    connect(label_, &QLabel::customContextMenuRequested, this, [this](QPoint pos) {
        // Built fresh for each click so "Set marks" is enabled from the current music.
        // WA_DeleteOnClose frees the menu once it closes, and popup does not block.
        QMenu* m = BuildLabelMenu();
        m->setAttribute(Qt::WA_DeleteOnClose);
        m->popup(label_->mapToGlobal(pos));
    });
    Refresh();
}

QMenu* TSongBar::BuildLabelMenu() {
    auto* menu = new QMenu(this);
    connect(menu->addAction("&Clear song"), &QAction::triggered, this, [this] {
        ws_.ClearSong();
        Refresh();
        if (timeline_) timeline_->Ruler()->update();
    });
    QAction* marks = menu->addAction("&Set marks");
    marks->setEnabled(ws_.Music() && ws_.Music()->SetMarksOffered());
    connect(marks, &QAction::triggered, this, [this] {
        ws_.SetSongMarks();
        if (timeline_) timeline_->RepaintAll();
    });
    return menu;
}

void TSongBar::Refresh() {
    const TMusic* m = ws_.Music();
    // The box is unchecked when there is no music.
    playback_->setChecked(m && m->MusicPlayback());
}

} // namespace corva::gui
