/*
 * Builds and runs the program's main window: the frames area with its framelist tabs, the frame
 * editor and the thumbnails, the control panel, and the timeline over the effect and projector
 * panels, all in splitters. Each command is a named QAction kept in actions_, and the menus, the
 * wrapping tool strip, the key aliases and UpdateActions find it by that name, so BuildActions
 * must run before BuildToolStrip and BuildMenus. Workspace events and playback events arrive
 * through subscriptions and refresh the tabs, recent-file menus, caption, status and command
 * enabling. The laser device scan starts in the constructor and its answers come back later as
 * queued calls to DevicesAnswered. An application-wide event filter keeps editing keys inside text
 * fields.
 */
#include "gui/MainWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/SettingsEditing.h"
#include "core/Folders.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "editor/GRScene.h"
#include "gui/Accessibility.h"
#include "gui/DacSettingsDialog.h"
#include "gui/Dialogs.h"
#include "gui/EditorView.h"
#include "gui/EffectPanel.h"
#include "gui/JobProgressView.h"
#include "gui/LiveWindow.h"
#include "gui/Monitor.h"
#include "gui/Places.h"
#include "gui/PlayControls.h"
#include "gui/ProjectorPanel.h"
#include "gui/SaveOutputDialog.h"
#include "gui/ScenePanel.h"
#include "gui/SettingsDialogs.h"
#include "gui/SongBar.h"
#include "gui/TimelineView.h"
#include "output/devices/ParallelPort.h"

namespace corva::gui {

// Looks for the demo show in a fixed order: the CORVA_DEMO_SHOW environment variable, two folders
// relative to the executable, then the source tree's data folder. The first entry that names an
// existing file wins and comes back as an absolute path; an unset variable gives an empty entry,
// which is skipped. If nothing matches, the result is an empty string.
QString FindDemoShow() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        qEnvironmentVariable("CORVA_DEMO_SHOW"),
        exeDir + "/../share/corva/demo/demo.shw",
        exeDir + "/../data/demo.shw",
        QStringLiteral(CORVA_SOURCE_DATA_DIR) + "/demo.shw",
    };
    for (const QString& c : candidates)
        if (!c.isEmpty() && QFileInfo(c).isFile()) return QFileInfo(c).absoluteFilePath();
    return {};
}

// The first command-line argument always wins. Without one, a workspace that recovered a session
// opens no file, so the demo does not replace the recovered show. Otherwise the demo show is used,
// or an empty string if there is none.
QString StartFile(const QStringList& args, const TWorkspace& workspace) {
    if (!args.isEmpty()) return args.front();
    return workspace.Recovered() ? QString() : FindDemoShow();
}

TMainWindow::TMainWindow()
    : ws_(std::make_unique<TWorkspace>()), devices_(std::make_unique<TLaserDevices>()),
      playback_(std::make_unique<TPlaybackController>(*ws_)) {
    InstallButtonAccessibility();
    // The window owns the message-box questions. SetQuestions can swap in other questions and goes
    // back to these when given null.
    questions_ = std::make_unique<TQtQuestions>(this);
    ws_->SetQuestions(questions_.get());
    setWindowTitle(TWorkspace::Title);
    setMinimumSize(800, 600);

    // Upper area: the frames area (tabs, editor and framelist view, tool strip) and the control panel.
    auto* frames = new QWidget;
    auto* framesLayout = new QVBoxLayout(frames);
    framesLayout->setContentsMargins(2, 2, 2, 2);
    framesLayout->setSpacing(2);
    tabs_ = new QTabBar;
    tabs_->setObjectName("FramesTab");
    tabs_->setExpanding(false);
    tabs_->setAccessibleName("Framelists");
    framesLayout->addWidget(tabs_);
    framesSplit_ = new QSplitter(Qt::Horizontal);
    // The editor works on the workspace's editor state. The framelist area works on the whole
    // workspace.
    editor_ = new TEditorForm(ws_->Editor);
    framelist_ = new TFramelistArea(*ws_);
    // A double click sends a frame to the editor; the editor's edits show in the thumbnails.
    connect(framelist_, &TFrameListView::FrameOpened, this, [this](int frame) {
        editor_->show();
        editor_->ShowFrame(ws_->CurrentSourcePtr(), frame);
    });
    connect(framelist_, &TFrameListView::FramesMarked, this, &TMainWindow::UpdateActions);
    connect(editor_, &TEditorForm::FrameEdited, framelist_->PaintBox(), qOverload<>(&QWidget::update));
    connect(editor_, &TEditorForm::CanvasClicked, this, [this] {
        ws_->SetFocusArea(TFocusArea::Editor);
        UpdateActions();
    });
    framesSplit_->addWidget(editor_);
    framesSplit_->addWidget(framelist_);
    // The editor gets three parts of the width for every two parts the thumbnails get.
    framesSplit_->setStretchFactor(0, 3);
    framesSplit_->setStretchFactor(1, 2);
    framesLayout->addWidget(framesSplit_, 1);
    // BuildActions has to run here: BuildToolStrip on the next line looks up the actions by name
    // in actions_.
    BuildActions();
    framesLayout->addWidget(BuildToolStrip());
    frames->setMinimumWidth(MinFramesWidth);

    playControls_ = new TPlayControls(*playback_, *ws_);
    control_ = new TControlPanel(new TMonitor(*playback_), playControls_);
    // Preview playback runs one cycle per tick on this thread; the controller paces the cycles.
    playTimer_ = new QTimer(this);
    // The interval is 2 ms, so that Tick can be called often. How many cycles actually run is up
    // to the playback controller.
    playTimer_->setInterval(2);
    connect(playTimer_, &QTimer::timeout, this, [this] { playback_->Tick(); });
    // The timer runs only while the preview plays. A StateChanged event starts or stops it and
    // then refreshes enabling, because Play and Space depend on Playing(). Other events return
    // before that, except that a scan speed change with autoadjust repaints the editor and
    // thumbnails.
    playSub_ = playback_->Events.Subscribe([this](TPlaybackEvent e) {
        // With "autoadjust" the editor's objects were rebuilt for the new speed.
        if (e == TPlaybackEvent::ScanSpeedChanged && Settings().autoadjust) {
            editor_->Canvas()->update();
            framelist_->PaintBox()->update();
        }
        if (e != TPlaybackEvent::StateChanged) return;
        if (playback_->Playing()) playTimer_->start();
        else playTimer_->stop();
        UpdateActions();
    });
    control_->setMinimumWidth(MinControlWidth);
    verSplit_ = new QSplitter(Qt::Horizontal);
    verSplit_->setObjectName("VerticalSplitter");
    verSplit_->addWidget(frames);
    verSplit_->addWidget(control_);
    // Neither side of the upper splitter can be dragged to zero, so the frames area and the
    // control panel never disappear.
    verSplit_->setCollapsible(0, false);
    verSplit_->setCollapsible(1, false);
    verSplit_->setStretchFactor(0, 1);
    upper_ = verSplit_;
    upper_->setMinimumHeight(MinUpperHeight);

    // Lower area: the timeline, and behind a splitter the effect panel with the projector panel
    // that is shown over it.
    timeline_ = new TTimelineView(*ws_);
    effects_ = new TEffectPanel(*ws_);
    projector_ = new TProjectorPanel(*playback_, *devices_, *ws_);
    // The projector panel starts hidden. The "Projector" toggle shows it and hides the effect
    // panel in its place.
    projector_->hide();
    // This container holds the scene panel, the effect panel and the projector panel. The
    // "Sliders" toggle hides the container as effects_'s parent, so the scene panel goes with it.
    auto* effectStack = new QWidget;
    auto* stackLayout = new QVBoxLayout(effectStack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->addWidget(new TScenePanel(*ws_));
    stackLayout->addWidget(effects_);
    stackLayout->addWidget(projector_);
    effSplit_ = new QSplitter(Qt::Vertical);
    effSplit_->addWidget(timeline_);
    effSplit_->addWidget(effectStack);
    effSplit_->setStretchFactor(0, 1);
    lower_ = effSplit_;
    lower_->setMinimumHeight(MinLowerHeight);

    horSplit_ = new QSplitter(Qt::Vertical);
    horSplit_->setObjectName("HorizontalSplitter");
    horSplit_->addWidget(upper_);
    horSplit_->addWidget(lower_);
    horSplit_->setCollapsible(0, false);
    horSplit_->setCollapsible(1, false);
    horSplit_->setStretchFactor(0, 1);
    setCentralWidget(horSplit_);

    BuildMenus();
    progress_ = new TProgressForm(this);
    status_ = new QLabel;
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(new TSongBar(*ws_, timeline_));
    timeline_->SetPlayback(playback_.get());

    // Changing tabs first stores the scroll position of the framelist that is being left, then
    // selects the new source. While UpdateTabs is rebuilding the tabs, updatingTabs_ suppresses
    // this, so the tab bar's own index changes do not select sources.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (updatingTabs_) return;
        framelist_->StoreScroll();
        ws_->SelectSource(index);
    });
    // Every key passes the window first, so that text fields can keep theirs.
    qApp->installEventFilter(this);
    // The subscription is made before Startup, so that the events Startup sends already reach
    // OnEvent.
    sub_ = ws_->Events.Subscribe([this](TWorkspaceEvent e) { OnEvent(e); });
    ws_->Startup();
    // The driver plug-ins and the standard device of the settings; with a device the laser
    // output starts switched on, as it always has. Plug-ins that look for network DACs take a
    // second or two to answer: the window does not wait for them, and takes the standard device
    // when its plug-in has answered (DevicesAnswered).
    {
        devices_->DacSettings = Settings().Dacs;
        // A scan answer may come from any thread. The queued invokeMethod with this as its context
        // runs DevicesAnswered later in the window's own thread.
        devices_->SetOnScanAnswered([this] {
            QMetaObject::invokeMethod(
                this, [this] { DevicesAnswered(); }, Qt::QueuedConnection);
        });
        devices_->StartScan(DriverPluginFolders());
        playback_->SetDevices(devices_.get());
        // The projector dialogs list the loaded devices before anything plays.
        ws_->Engine.Devices = devices_.get();
        // Called once right away, so that drivers which answered during StartScan are used without
        // waiting for a callback.
        DevicesAnswered();
        projector_->LoadStandard();
    }
    BuildSettingsDialogs();
    UpdateTabs();
    UpdateRecentMenus();
    UpdateActions();
    UpdateCaption();
    resize(875, 660);
}

void TMainWindow::DevicesAnswered() {
    // Runs in the constructor and after every scan answer, always with a zero wait. The standard
    // device of the settings is only taken while standardPending_ is set and nothing is playing,
    // so output is never switched in the middle of a show. A settings file with no device name
    // clears the pending state for good.
    devices_->WaitForScan(0);
    const TSettingsValues& s = Settings();
    if (s.Device.empty()) standardPending_ = false;
    if (standardPending_ && !playback_->Playing()) {
        const bool answered = devices_->WaitForScan(0, s.Device);
        // The device is only selected when none is current yet. That way a device the user picked
        // in the meantime is kept. Once selected, the playback gets the device list again and its
        // output is switched to the laser.
        if (!devices_->CurrentDevice() && devices_->IndexOf(s.Device) >= 0) {
            devices_->SelectFromSettings(s.Device, s.Channel, s.scanspeed, s.invertblanking);
            playback_->SetDevices(devices_.get());
            playback_->SetOutputToLaser(true);
        }
        // Chosen, not there, or another chosen in the output settings meanwhile.
        standardPending_ = !answered && !devices_->CurrentDevice();
    }
    // Projectors of a show opened before their plug-in answered get their device now.
    if (!playback_->Playing())
        for (const auto& p : ws_->Timeline.Projectors)
            for (const TDeviceEntry& e : p->Devices)
                if (!e.IsStandard() && devices_->Find(e.Driver))
                    devices_->FindPhysicalDevice(e.Driver, e.Channel, true);
    // playControls_ is checked for null because DevicesAnswered can in principle run before the
    // play controls exist. The DAC dialog is checked for the same reason, since it is created
    // later, in BuildSettingsDialogs.
    if (playControls_) playControls_->Refresh();
    if (dacDlg_) dacDlg_->Refresh();
    UpdateActions();
}

// Hooked up as the play controls' BeforePlay (see BuildSettingsDialogs). If the standard device is
// still pending, it waits up to DiscoveryWaitMs for that device's plug-in, so playback can start
// on it rather than without it.
void TMainWindow::WaitForStandardDevice() {
    if (!standardPending_) return;
    devices_->WaitForScan(DiscoveryWaitMs, Settings().Device);
    DevicesAnswered();
}

TMainWindow::~TMainWindow() {
    // No plug-in's answer reaches the window from here on.
    devices_->SetOnScanAnswered(nullptr);
    // The live window works on the workspace, which goes before the window's children.
    delete live_;
    // The pointer is cleared as well, so nothing later in teardown reaches the deleted live
    // window.
    live_ = nullptr;
    qApp->removeEventFilter(this);
    // The progress callback points at progress_ and at this window. It is removed before anything
    // else is torn down.
    SetProgress({}, nullptr);
    sub_.Cancel();
    // The order matters here. The play timer and the playback subscription stop before Stop, so
    // stopping can no longer call back into the window. The workspace then shuts down while the
    // devices are still attached.
    playTimer_->stop();
    playSub_.Cancel();
    playback_->Stop();
    ws_->Shutdown();
    // The devices go before the engine that last played on them.
    playback_->SetDevices(nullptr);
    ws_->Engine.Devices = nullptr;
    ws_->Engine.Pipeline.Device = nullptr;
    ws_->Engine.Pipeline.Physicals.clear();
    devices_->Shutdown();
}

// A null pointer restores the window's own message boxes.
void TMainWindow::SetQuestions(IQuestions* questions) { ws_->SetQuestions(questions ? questions : questions_.get()); }

// Each action is stored under its object name. Menus, the tool strip, the key aliases and
// UpdateActions all look it up by that name, so the names have to match exactly. An empty hint
// leaves the tooltip and status tip unset.
QAction* TMainWindow::MakeAction(const QString& name, const QString& text, const QString& hint) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    actions_.insert(name, a);
    return a;
}

void TMainWindow::BuildActions() {
    TWorkspace& w = *ws_;
    // Connects the action to f and then runs UpdateActions. This way, after every command,
    // enabling reflects what the command changed (for example, Save show after a new show). f is
    // captured by copy. Lambdas capture w by reference; this is fine because ws_ lives as long as
    // the window.
    auto on = [this](QAction* a, auto&& f) {
        connect(a, &QAction::triggered, this, [this, f]() {
            f();
            UpdateActions();
        });
        return a;
    };
    // ---- "&File"
    on(MakeAction("OpenShow", "&Open show       Ctrl+O", "Open show (Ctrl+O)"), [&w] { w.OpenShow(); });
    on(MakeAction("SaveShow", "&Save show       Ctrl+S", "Save show (Ctrl+S)"), [&w] { w.SaveShow(); });
    on(MakeAction("SaveShowAs", "Save show &as..."), [&w] { w.SaveShowAs(); });
    on(MakeAction("NewShow", "&New Show", "New show"), [&w] { w.NewShow(); });
    on(MakeAction("ShowFromFramelist", "Show from ILDA framelist",
                  "Create a show with only one scene to playback one ILDA framelist"),
       [&w] { w.ShowFromFramelist(); });
    // The progress view wraps progress_ only for the length of the release call.
    on(MakeAction("ReleaseShow", "Create &releaseable show"), [this] {
        TJobProgressView view(progress_);
        ws_->ReleaseShow(&view);
    });
    on(MakeAction("EditShowInfo", "Edit show info"), [&w] { w.EditShowInfo(); });
    on(MakeAction("Exit", "&Exit"), [this] { close(); });
    // ---- "F&rames": the framelist view's commands; opening works, the rest come with the view.
    on(MakeAction("OpenFramelist", "&Open framelist", "Open frames"), [&w] { w.OpenFramelist(); });
    actions_["OpenFramelist"]->setShortcut(QKeySequence("Ctrl+Alt+O"));
    const struct {
        const char* name;
        const char* text;
        const char* keys;
    } frameItems[] = {
        {"SaveFramelist", "&Save framelist", "Ctrl+Alt+S"}, {"SaveFramelistAs", "Save framelist as...", ""},
        {"CloseFramelist", "Close f&ramelist", "Ctrl+Alt+E"}, {"CloseAllFramelists", "Close &all framelists", "Ctrl+Alt+A"},
        {"InsertFramelists", "&Insert framelists", "Ctrl+Alt+I"}, {"NewFrame", "&New frame", "Ctrl+Alt+N"},
        {"ClearFrame", "C&lear frame", "Ctrl+Alt+L"}, {"DeleteFrame", "&Delete frame", "Ctrl+Alt+D"},
        {"CopyFrames", "&Copy frames", "Ctrl+Alt+C"}, {"CutFrames", "C&ut frames", "Ctrl+Alt+X"},
        {"PasteFrames", "&Paste frames", "Ctrl+Alt+V"}, {"DeleteFrames", "Delete frames", ""},
        {"ClearSelectedFrames", "Clear selected frames", ""},
    };
    // These frame actions get no handler here. A shortcut is set only when keys is not empty;
    // SaveFramelistAs, DeleteFrames and ClearSelectedFrames have none.
    for (const auto& item : frameItems) {
        QAction* a = MakeAction(item.name, item.text);
        if (*item.keys) a->setShortcut(QKeySequence(item.keys));
    }
    actions_["SaveFramelist"]->setToolTip("Save frames");
    BuildFrameCommands();
    // ---- "&Tracks" and "&Scenes"
    on(MakeAction("AddTrack", "&Add Track", "Add track"), [&w] { w.AddTrack(); });
    on(MakeAction("DeleteTrack", "&Delete Track", "Delete track"), [&w] { w.DeleteSelectedTracks(); });
    on(MakeAction("AddEffectTrack", "Add &Effecttrack", "Add effect track"), [&w] { w.AddEffectTrack(); });
    on(MakeAction("DeleteEffectTrack", "Delete Effecttra&ck", "Delete effecttrack"), [&w] { w.DeleteEffectTrack(); });
    on(MakeAction("AddScene", "&Add Scene", "Add scene (Ctrl+N)"), [&w] { w.AddScene(); });
    on(MakeAction("DeleteScene", "DelScene", "Delete scene (Ctrl+D)"), [&w] { w.DeleteScene(); });
    on(MakeAction("UndoScene", "Undo (scene)", "Undo (scene) (Ctrl+Z)"), [&w] { w.Undo(); });
    on(MakeAction("Redo", "Redo", "Redo (Ctrl+Shift+Z)"), [&w] { w.Redo(); });
    on(MakeAction("CopyScene", "Copy scene", "Copy scene (Ctrl+C)"), [&w] { w.CopyScenes(); });
    on(MakeAction("PasteScene", "Paste scene", "Paste scene (Ctrl+V)"), [&w] { w.PasteScenes(TShowHistory::TPasteFrom::Toolbar); });
    on(MakeAction("AddEffect", "Add effect", "Add effect"), [&w] { w.AddCollection(); });
    // Dragging an editor object while the show plays records its path on the edited scene.
    QAction* teachIn = MakeAction("TeachIn", "Teach-in movement",
                                  "Drag an object in the editor while the show plays to record its movement");
    teachIn->setCheckable(true);
    // Turning teach-in on first switches the editor to the Select tool, because the movement is
    // recorded by dragging an object.
    connect(teachIn, &QAction::toggled, this, [&w](bool on) {
        if (on) w.Editor.Controller->SetTool(TEditorTool::Select);
        w.Editor.Controller->TeachInMode = on;
    });
    on(MakeAction("DeleteEffect", "Delete effect", "Delete effect"), [&w] {
        // Setting the focus area to Collection first makes DeleteByFocus delete the effect, not
        // whatever else had the focus.
        w.SetFocusArea(TFocusArea::Collection);
        w.DeleteByFocus();
    });
    // ---- "Settings" and "&Help"
    on(MakeAction("ColorSettings", "Color settings..."), [this] {
        // The dialog is filled from the settings each time it opens. If it is cancelled, nothing
        // else happens.
        colourDlg_->Fill();
        if (colourDlg_->exec() != QDialog::Accepted) return;
        // A port switched on can be the laser now, one switched off no longer.
        playback_->PortsChanged();
        if (const std::string note = ParallelOutput().StatusText(); !note.empty()) ShowStatus(QString::fromStdString(note));
    });
    on(MakeAction("OutputSettings", "Output settings..."), [this] { outputDlg_->Open(playback_->Playing()); });
    on(MakeAction("DacSettings", "DAC settings..."), [this] { dacDlg_->Open(playback_->Playing()); });
    on(MakeAction("OtherSettings", "Other settings..."), [this] {
        generalDlg_->Fill(playback_->Playing());
        generalDlg_->exec();
    });
    on(MakeAction("About", "&About"), [this] { ShowAboutBox(this); });
    // ---- tool buttons of their own
    on(MakeAction("SaveOutput", "Save output to file", "Save output to file"),
       [this] { SaveOutputToFile(*ws_, *playback_, progress_); });
    on(MakeAction("LivePlayer", "Live player", "Live player"), [this] { OpenLivePlayer(); });
    on(MakeAction("ShowInfo", "Show info", "Show info"), [this] {
        TShowInfoDlg dlg(this);
        dlg.SetText(QString::fromStdU32String(ws_->File.ShowInfo), false);
        dlg.exec();
    });
    QAction* autoscroll = MakeAction("Autoscroll", "Autoscroll", "Toggle autoscroll (Ctrl+L)");
    autoscroll->setCheckable(true);
    autoscroll->setChecked(Settings().autoscroll);
    connect(autoscroll, &QAction::toggled, this, [](bool on) { Settings().autoscroll = on; });
    QAction* sliders = MakeAction("ToggleSliders", "Sliders", "Hide/show slider area");
    sliders->setCheckable(true);
    sliders->setChecked(true);
    // The parent widget here is the stack holding the scene, effect and projector panels, so all
    // three hide together.
    connect(sliders, &QAction::toggled, this, [this](bool on) { effects_->parentWidget()->setVisible(on); });
    QAction* editor = MakeAction("ToggleEditor", "Editor", "Hide/show editor");
    editor->setCheckable(true);
    editor->setChecked(true);
    connect(editor, &QAction::toggled, this, [this](bool on) { editor_->setVisible(on); });
    QAction* maximize = MakeAction("MaximizeFrames", "Frame area", "Maximize/restore frame area");
    maximize->setCheckable(true);
    // Maximizing the frame area hides the whole lower area (timeline and panels). closeEvent
    // unchecks this before the sizes are stored.
    connect(maximize, &QAction::toggled, this, [this](bool on) { lower_->setVisible(!on); });
    QAction* projector = MakeAction("ProjectorSettings", "Projector", "Projector settings (geometry color adjustment)");
    projector->setCheckable(true);
    // The panel is shown over the effect panel.
    connect(projector, &QAction::toggled, this, [this](bool on) {
        // The two panels share one place, so only one is ever visible. Unchecking the toggle shows
        // the effect panel again.
        projector_->SetPanelVisible(on);
        effects_->setVisible(!on);
    });

    // ---- the keyboard handler: keys of the window that no menu item shows
    const struct {
        const char* name;
        const char* keys;
        const char* target; // an action above, or empty for a key of its own
    } keys[] = {
        {"KeyOpenShow", "Ctrl+O", "OpenShow"},   {"KeySaveShow", "Ctrl+S", "SaveShow"},
        {"KeyAddScene", "Ctrl+N", "AddScene"},   {"KeyDeleteScene", "Ctrl+D", "DeleteScene"},
        {"KeyCopyScene", "Ctrl+C", "CopyScene"}, {"KeyAutoscroll", "Ctrl+L", "Autoscroll"},
        {"KeyCloseFramelist", "Ctrl+F4", "CloseFramelist"},
    };
    // Each alias has a shortcut and forwards its triggered signal to the target's trigger. For a
    // checkable target such as Autoscroll, that toggles it. addAction on the window makes the
    // shortcut work with no menu item. UpdateActions copies most targets' enabled state onto the
    // aliases.
    for (const auto& k : keys) {
        QAction* a = MakeAction(k.name, k.name);
        a->setShortcut(QKeySequence(k.keys));
        QAction* target = actions_.value(k.target);
        connect(a, &QAction::triggered, target, &QAction::trigger);
        addAction(a);
    }
    // Adds an action that exists only for its shortcut. It is added to the window and not to any
    // menu. Its name is also its text.
    auto key = [this](const char* name, const QKeySequence& seq) {
        QAction* a = MakeAction(name, name);
        a->setShortcut(seq);
        addAction(a);
        return a;
    };
    on(key("KeyPasteScene", QKeySequence("Ctrl+V")), [&w] { w.PasteScenes(TShowHistory::TPasteFrom::Keyboard); });
    // Undo and redo as in every editor: in the frame editor its own undo, elsewhere the show's.
    on(key("KeyUndo", QKeySequence("Ctrl+Z")), [&w] {
        if (w.FocusArea() == TFocusArea::Editor)
            w.Editor.Controller->Undo();
        else
            w.Undo();
    });
    QAction* redoKey = key("KeyRedo", QKeySequence("Ctrl+Shift+Z"));
    // Redo has two key combinations: Ctrl+Shift+Z and Ctrl+Y.
    redoKey->setShortcuts({QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")});
    on(redoKey, [&w] { w.Redo(); });
    on(key("KeyBeginMarker", QKeySequence("Ctrl+B")), [&w] { w.SetBeginMarkerNow(); });
    on(key("KeyEndMarker", QKeySequence("Ctrl+E")), [&w] { w.SetEndMarkerNow(); });
    on(key("KeyDelete", QKeySequence(Qt::Key_Delete)), [&w] { w.DeleteByFocus(); });
    // SelectAll does not notify on its own account here, so SelectionChanged is sent explicitly to
    // make the views redraw the selection.
    on(key("KeySelectAll", QKeySequence("Ctrl+A")), [this] {
        ws_->Timeline.SelectAll(false, false);
        ws_->Events.Notify(TWorkspaceEvent::SelectionChanged);
    });
    on(key("KeyNextTab", QKeySequence("Ctrl+Tab")), [this] { NextTab(1); });
    on(key("KeyPreviousTab", QKeySequence("Ctrl+Shift+Tab")), [this] { NextTab(-1); });
    // Esc first asks a running file job to stop, then always stops playback. The event filter lets
    // Esc through even from text fields.
    on(key("KeyStop", QKeySequence(Qt::Key_Escape)), [this] {
        if (ws_->JobRunning()) progress_->RequestStop();
        playback_->Stop();
    });
    // Enter toggles "Play (preview)" and Space sets a beat mark: both belong to the play controls.
    on(key("KeyPlay", QKeySequence(Qt::Key_Return)), [this] { playback_->TogglePlay(); });
    // Two actions share Space. UpdateActions enables KeyBeatMark only while playing and
    // KeySpacePlay only while stopped, so exactly one of them is active and Qt never sees an
    // ambiguous shortcut.
    on(key("KeyBeatMark", QKeySequence(Qt::Key_Space)), [this] { playback_->AddBeatMark(); });
    // While stopped Space starts playback, as in every player; while playing it taps beat marks.
    on(key("KeySpacePlay", QKeySequence(Qt::Key_Space)), [this] { playback_->Play(); });
    on(key("KeyHome", QKeySequence(Qt::Key_Home)), [&w] { w.SetShowTime(w.File.BeginMarker); });
    on(key("KeyClearBeatMarks", QKeySequence("Ctrl+Space")), [this] { playback_->ClearBeatMarks(); });
}

void TMainWindow::BuildMenus() {
    // Menus are built only from actions already in actions_. The recent-file entries are appended
    // later to the ends of the File and Frames menus by UpdateRecentMenus.
    fileMenu_ = menuBar()->addMenu("&File");
    for (const char* n : {"OpenShow", "SaveShow", "SaveShowAs", "NewShow", "ShowFromFramelist", "ReleaseShow",
                          "EditShowInfo", "Exit"})
        fileMenu_->addAction(actions_[n]);
    framesMenu_ = menuBar()->addMenu("F&rames");
    for (const char* n : {"OpenFramelist", "SaveFramelist", "SaveFramelistAs", "CloseFramelist",
                          "CloseAllFramelists", "InsertFramelists"})
        framesMenu_->addAction(actions_[n]);
    framesMenu_->addSeparator();
    for (const char* n : {"NewFrame", "ClearFrame", "DeleteFrame", "CopyFrames", "CutFrames", "PasteFrames",
                          "DeleteFrames", "ClearSelectedFrames"})
        framesMenu_->addAction(actions_[n]);
    QMenu* tracks = menuBar()->addMenu("&Tracks");
    for (const char* n : {"AddTrack", "DeleteTrack", "AddEffectTrack", "DeleteEffectTrack"})
        tracks->addAction(actions_[n]);
    QMenu* scenes = menuBar()->addMenu("&Scenes");
    scenes->addAction(actions_["AddScene"]);
    scenes->addAction(actions_["DeleteScene"]);
    scenes->addSeparator();
    scenes->addAction(actions_["UndoScene"]);
    scenes->addAction(actions_["Redo"]);
    scenes->addSeparator();
    scenes->addAction(actions_["TeachIn"]);
    QMenu* settings = menuBar()->addMenu("Settings");
    for (const char* n : {"ColorSettings", "OutputSettings", "DacSettings", "OtherSettings"})
        settings->addAction(actions_[n]);
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(actions_["About"]);
    // The frame commands depend on the current selection, so their enabling is refreshed each time
    // the Frames menu opens.
    connect(framesMenu_, &QMenu::aboutToShow, this, &TMainWindow::UpdateActions);
}

namespace {

// Lays its items out in rows, wrapping where the width ends, so that every tool button stays in
// sight however narrow the frames area is.
class TFlowLayout : public QLayout {
public:
    // The layout owns its items. The destructor takes and deletes them one by one until takeAt
    // returns null.
    explicit TFlowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~TFlowLayout() override {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return items_.value(i); }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    // Reports height-for-width so the parent layout gives the strip as many rows as the current
    // width needs.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        Arrange(rect, true);
    }
    // The size hint is the minimum size: the largest single item. This lets the strip shrink down
    // to one item per row.
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override {
        QSize size;
        for (QLayoutItem* item : items_)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    // Places items left to right with 1 pixel between them and wraps when the next one would pass
    // rect.right(). For example, with rect x = 0..99 and 40-pixel items: 0 and 41 fit, but 82+40 =
    // 122 > 99, so the third item starts a new row at y = rowHeight+1. The rowHeight > 0 test
    // keeps an item wider than the rect on its own row instead of leaving an empty row. With place
    // false it only measures and returns the total height.
    int Arrange(const QRect& rect, bool place) const {
        int x = rect.x(), y = rect.y(), rowHeight = 0;
        for (QLayoutItem* item : items_) {
            const QSize hint = item->sizeHint();
            if (x + hint.width() > rect.right() && rowHeight > 0) {
                x = rect.x();
                y += rowHeight + 1;
                rowHeight = 0;
            }
            if (place) item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + 1;
            rowHeight = std::max(rowHeight, hint.height());
        }
        return y + rowHeight - rect.y();
    }
    QList<QLayoutItem*> items_;
};

} // namespace

// Creates a tool button for each action, grouped under bold labels, in a wrapping flow so every
// button stays reachable in a narrow frames area.
QWidget* TMainWindow::BuildToolStrip() {
    auto* strip = new QWidget;
    strip->setObjectName("ToolStrip");
    auto* flow = new TFlowLayout(strip);
    // Short captions on the buttons; the hints are the tooltips and the accessible names.
    const QMap<QString, QString> captions = {
        {"OpenShow", "Open"},
        {"SaveShow", "Save"},
        {"NewShow", "New"},
        {"SaveOutput", "Output"},
        {"LivePlayer", "Live"},
        {"ShowInfo", "Info"},
        {"AddTrack", "+Track"},
        {"DeleteTrack", "\u2212Track"},
        {"AddEffectTrack", "+FX track"},
        {"DeleteEffectTrack", "\u2212FX track"},
        {"AddScene", "+Scene"},
        {"DeleteScene", "\u2212Scene"},
        {"CopyScene", "Copy"},
        {"PasteScene", "Paste"},
        {"UndoScene", "Undo"},
        {"Redo", "Redo"},
        {"AddEffect", "+Effect"},
        {"DeleteEffect", "\u2212Effect"},
        {"Autoscroll", "Scroll"},
        {"OpenFramelist", "Open"},
        {"SaveFramelist", "Save"},
        {"ToggleSliders", "Sliders"},
        {"ToggleEditor", "Editor"},
        {"MaximizeFrames", "Maximize"},
        {"ProjectorSettings", "Projector"},
    };
    auto group = [&](const char* label, std::initializer_list<const char*> names) {
        auto* l = new QLabel(QString(" ") + label);
        l->setStyleSheet("font-weight: bold");
        l->setAlignment(Qt::AlignVCenter);
        // The label is as tall as a tool button, so it lines up vertically with the buttons in its
        // row.
        l->setMinimumHeight(QToolButton().sizeHint().height());
        flow->addWidget(l);
        for (const char* n : names) {
            QAction* a = actions_[n];
            auto* b = new QToolButton;
            // The "SB" prefix names the button after its action. UpdateActions uses this to find
            // SBShowInfo.
            b->setObjectName(QString("SB") + n);
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            b->setAutoRaise(true);
            // setIconText gives the tool button its short caption and leaves the menu text
            // unchanged. An action with no entry in captions keeps its full text.
            a->setIconText(captions.value(n, a->text()));
            b->setDefaultAction(a);
            b->setAccessibleName(a->toolTip());
            flow->addWidget(b);
        }
    };
    group("Show:",
          {"OpenShow", "SaveShow", "NewShow", "SaveOutput", "LivePlayer", "ShowInfo", "AddTrack",
           "DeleteTrack", "AddEffectTrack", "DeleteEffectTrack", "AddScene", "DeleteScene", "CopyScene",
           "PasteScene", "UndoScene", "Redo", "AddEffect", "DeleteEffect", "Autoscroll"});
    group("Frames:", {"OpenFramelist", "SaveFramelist"});
    group("View:", {"ToggleSliders", "ToggleEditor", "MaximizeFrames", "ProjectorSettings"});
    return strip;
}

void TMainWindow::OnEvent(TWorkspaceEvent e) {
    // The cursor moves every play cycle and changes no command's enabling.
    if (e == TWorkspaceEvent::CursorChanged) return;
    switch (e) {
    case TWorkspaceEvent::Reset:
        UpdateTabs();
        break;
    case TWorkspaceEvent::SourcesChanged: UpdateTabs(); break;
    case TWorkspaceEvent::RecentChanged: UpdateRecentMenus(); break;
    case TWorkspaceEvent::CaptionChanged: UpdateCaption(); break;
    case TWorkspaceEvent::StatusChanged: ShowStatus(QString::fromStdString(ws_->Status())); break;
    case TWorkspaceEvent::JobChanged: JobChanged(); break;
    default: break;
    }
    // Every other event, whether handled above or not, refreshes command enabling.
    UpdateActions();
}

void TMainWindow::UpdateActions() {
    // The workspace decides whether each listed command is enabled. KeyRedo and KeyPasteScene are
    // separate actions, so they appear in the table alongside their menu actions.
    const TWorkspace& w = *ws_;
    const struct {
        const char* name;
        TCommand command;
    } rules[] = {
        {"OpenShow", TCommand::OpenShow},
        {"SaveShow", TCommand::SaveShow},
        {"SaveShowAs", TCommand::SaveShowAs},
        {"NewShow", TCommand::NewShow},
        {"ShowFromFramelist", TCommand::ShowFromFramelist},
        {"EditShowInfo", TCommand::EditShowInfo},
        {"AddTrack", TCommand::AddTrack},
        {"DeleteTrack", TCommand::DeleteTrack},
        {"AddEffectTrack", TCommand::AddEffectTrack},
        {"DeleteEffectTrack", TCommand::DeleteEffectTrack},
        {"AddScene", TCommand::AddScene},
        {"DeleteScene", TCommand::DeleteScene},
        {"UndoScene", TCommand::UndoScene},
        {"Redo", TCommand::Redo},
        {"KeyRedo", TCommand::Redo},
        {"DeleteEffect", TCommand::DeleteEffect},
        {"CopyScene", TCommand::CopyScene},
        {"PasteScene", TCommand::PasteScene},
        {"KeyPasteScene", TCommand::PasteScene},
        {"KeyDelete", TCommand::Delete},
        {"OpenFramelist", TCommand::OpenFramelist},
        {"ReleaseShow", TCommand::ReleaseShow},
        {"AddEffect", TCommand::AddEffect},
    };
    for (const auto& r : rules)
        actions_[r.name]->setEnabled(w.Enabled(r.command));
    // Show info is hidden rather than disabled when the command does not apply. Its tool button is
    // found by name and hidden too.
    actions_["ShowInfo"]->setVisible(w.Enabled(TCommand::ShowInfo));
    if (auto* b = findChild<QToolButton*>("SBShowInfo")) b->setVisible(w.Enabled(TCommand::ShowInfo));
    UpdateFrameActions();
    actions_["SaveOutput"]->setEnabled(w.CanSaveOutput());
    // The live player is only offered when the playback says it can run, for example not on a
    // device that only takes transfers.
    actions_["LivePlayer"]->setEnabled(playback_->LivePlayerAvailable());
    actions_["KeyBeatMark"]->setEnabled(playback_->Playing());
    actions_["KeySpacePlay"]->setEnabled(!playback_->Playing());
    // A key runs only when its button or menu item is enabled.
    actions_["KeyOpenShow"]->setEnabled(actions_["OpenShow"]->isEnabled());
    actions_["KeySaveShow"]->setEnabled(actions_["SaveShow"]->isEnabled());
    actions_["KeyAddScene"]->setEnabled(actions_["AddScene"]->isEnabled());
    actions_["KeyDeleteScene"]->setEnabled(actions_["DeleteScene"]->isEnabled());
    actions_["KeyCopyScene"]->setEnabled(actions_["CopyScene"]->isEnabled());
    actions_["KeyCloseFramelist"]->setEnabled(actions_["CloseFramelist"]->isEnabled());
    // The recent-show entries open shows, so they follow whether OpenShow is allowed.
    for (QAction* a : recentShowItems_)
        a->setEnabled(w.Enabled(TCommand::OpenShow));
}

void TMainWindow::UpdateTabs() {
    // updatingTabs_ stays set while tabs are removed, added and re-selected. This keeps the
    // currentChanged handler from selecting sources in the middle of the rebuild.
    updatingTabs_ = true;
    const auto& sources = ws_->Sources();
    // Surplus tabs are removed from the end. Existing tabs are renamed and missing ones appended,
    // so there is one tab per source, in the same order.
    while (tabs_->count() > int(sources.size()))
        tabs_->removeTab(tabs_->count() - 1);
    for (size_t i = 0; i < sources.size(); ++i) {
        // Only the first source, when it has never been saved, shows "Unnamed" with an empty
        // tooltip. Every other source shows its file name, with the full path as the tooltip.
        const std::string& file = sources[i]->SavedName.empty() && i == 0 ? std::string() : sources[i]->GetFileName();
        const QString name = file.empty() ? QString("Unnamed") : QFileInfo(QString::fromStdString(file)).fileName();
        if (int(i) < tabs_->count()) tabs_->setTabText(int(i), name);
        else tabs_->addTab(name);
        tabs_->setTabToolTip(int(i), QString::fromStdString(file));
    }
    tabs_->setCurrentIndex(ws_->CurrentSource());
    updatingTabs_ = false;
    framelist_->Refresh();
    // If the framelist has no selection (a negative index), the editor shows frame 0.
    if (TDisplayableObject* src = ws_->CurrentSourcePtr()) editor_->ShowFrame(src, std::max(0, framelist_->Selected()));
}

void TMainWindow::UpdateRecentMenus() {
    // Rebuilds the recent-file tail of one menu. items[0] is the separator and the rest are the
    // file entries. An empty file list leaves no separator at all.
    auto rebuild = [this](QMenu* menu, QList<QAction*>& items, const std::vector<std::string>& files, bool shows) {
        for (QAction* a : items) {
            menu->removeAction(a);
            // deleteLater leaves the deletion to the event loop. That way, a rebuild started from
            // inside one of these actions' own handlers does not destroy the action mid-call.
            a->deleteLater();
        }
        items.clear();
        if (files.empty()) return;
        items << menu->addSeparator();
        const QFontMetrics fm(menu->font());
        for (size_t i = 0; i < files.size(); ++i) {
            const QString full = QString::fromStdString(files[i]);
            // Long paths are elided in the middle to 300 pixels in the menu's font. The full path
            // stays in the tooltip.
            QAction* a = menu->addAction(fm.elidedText(full, Qt::ElideMiddle, 300));
            a->setToolTip(full);
            a->setObjectName(QString(shows ? "RecentShow%1" : "RecentFramelist%1").arg(i + 1));
            // The index is captured by value, so each entry opens the file at its own position.
            // Object names count from 1.
            connect(a, &QAction::triggered, this, [this, i, shows] {
                if (shows) ws_->OpenRecentShow(i);
                else ws_->OpenRecentFramelist(i);
                UpdateActions();
            });
            items << a;
        }
        // Entries beyond the length of the list the settings ask for stay hidden.
        const int visible = VisibleRecentEntries(files, shows ? Settings().numshows : Settings().numframes);
        for (int i = 1; i < items.size(); ++i)
            items[i]->setVisible(i - 1 < visible);
        items[0]->setVisible(visible > 0);
    };
    rebuild(fileMenu_, recentShowItems_, ws_->RecentShows(), true);
    rebuild(framesMenu_, recentFrameItems_, ws_->RecentFramelists(), false);
}

void TMainWindow::UpdateCaption() { setWindowTitle(QString::fromStdString(ws_->Caption())); }

void TMainWindow::JobChanged() {
    // While a job runs, the progress callback sets the percentage and processes events. This keeps
    // the window painting and lets Esc or a close request ask the job to stop while it runs.
    if (ws_->JobRunning()) {
        progress_->Begin("saving...", QString::fromStdString(ws_->JobFile()));
        SetProgress(
            [this](void*, int percent) {
                progress_->SetPercent(percent);
                QCoreApplication::processEvents();
            },
            progress_);
        QCoreApplication::processEvents();
    } else {
        // When the job ends, the progress callback is removed before the progress form closes.
        SetProgress({}, nullptr);
        progress_->End();
        // The job's own call is still on the stack: close once it has returned.
        if (closeAfterJob_) QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TMainWindow::BuildSettingsDialogs() {
    outputDlg_ = new TSettingsDlg(*devices_, this);
    // A change to the point settings rebuilds every object of the current scene in the editor, if
    // there is one, and repaints.
    connect(outputDlg_, &TSettingsDlg::PointSettingsChanged, this, [this] {
        if (TGRScene* scene = ws_->Editor.CurrentScene()) scene->RebuildAll();
        editor_->update();
    });
    connect(outputDlg_, &TSettingsDlg::ScanMaxChanged, this, [this] { playControls_->Refresh(); });
    connect(outputDlg_, &TSettingsDlg::DeviceApplied, this, [this] {
        // A device that plays from its own memory takes "Transfer to device" instead of the laser.
        playback_->SetDevices(devices_.get());
        playControls_->Refresh();
        // The live player plays on the laser as the show does: not on a device that only takes
        // transfers.
        if (!playback_->LivePlayerAvailable() && live_ && live_->isVisible()) live_->close();
        UpdateActions();
    });
    dacDlg_ = new TDacSettingsDlg(*devices_, this);
    dacDlg_->IsPlaying = [this] { return playback_->Playing(); };
    colourDlg_ = new Tcolorsettingsdialog(*devices_, this);
    generalDlg_ = new Tgensettingsdlg(this);
    connect(generalDlg_, &Tgensettingsdlg::TrackColoursChanged, timeline_, qOverload<>(&QWidget::update));
    // The timeline's redraw interval comes from the settings now, and again each time the general
    // settings are applied.
    timeline_->SetRedrawInterval(RedrawInterval(Settings().redrawdelay));
    connect(generalDlg_, &Tgensettingsdlg::Applied, this, [this] {
        timeline_->SetRedrawInterval(RedrawInterval(Settings().redrawdelay));
        UpdateRecentMenus();
        actions_["Autoscroll"]->setChecked(Settings().autoscroll);
    });
    playControls_->BeforePlay = [this] { WaitForStandardDevice(); };
    // A transfer shows the progress form when it reports 0 % while running, updates it while
    // running, and closes it when it stops.
    playControls_->TransferProgress = [this](bool running, int percent) {
        if (running && percent == 0) progress_->Begin("converting...", QString());
        if (running) {
            progress_->SetPercent(percent);
            QCoreApplication::processEvents();
        } else {
            progress_->End();
        }
    };
}

void TMainWindow::NextTab(int step) {
    const int n = int(ws_->Sources().size());
    if (n < 2) return;
    // Wraps around in both directions. For example, with n = 3, current 0 and step -1: (0-1+3) % 3
    // = 2, so it goes to the last tab. With fewer than two sources it does nothing.
    ws_->SelectSource((ws_->CurrentSource() + step + n) % n);
}

QString TMainWindow::Status() const { return status_->text(); }

void TMainWindow::ShowStatus(const QString& text) { status_->setText(text); }

void TMainWindow::FirstShown() {
    ws_->FirstShown();
    // The parallel ports of the colour settings and their DAC configurations.
    const TSettingsValues& s = Settings();
    TParallelOutput& port = ParallelOutput();
    // The two port paths come from the colour settings. The port is started only if colour or
    // XY/blanking output on the parallel port is switched on.
    port.DevicePath = {PortDevice(s.lptadr), PortDevice(s.lptadrxyb)};
    if (s.outputcollpt || s.outputxyblpt) port.Start();
    port.LoadStartupConfigs();
    if (const std::string note = port.StatusText(); !note.empty()) ShowStatus(QString::fromStdString(note));
}

Tliveform* TMainWindow::OpenLivePlayer() {
    // The live window is created on first use with this window as its parent, then reused. The
    // destructor deletes it before the workspace goes.
    if (!live_) live_ = new Tliveform(*ws_, *playback_, this);
    live_->show();
    live_->raise();
    live_->activateWindow();
    return live_;
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // A job that writes a file ("Save output to file", a release) works on the show: it is asked
    // to stop first and the window closes once it has.
    if (ws_->JobRunning()) {
        event->ignore();
        if (closeAfterJob_ || !ws_->ConfirmStopJob()) return;
        closeAfterJob_ = true;
        progress_->RequestStop();
        return;
    }
    closeAfterJob_ = false;
    // The live player asks about its keys and session first.
    if ((live_ && live_->isVisible() && !live_->close()) || !ws_->QueryClose()) {
        event->ignore();
        return;
    }
    // A maximised frame area comes back before the sizes are kept.
    actions_["MaximizeFrames"]->setChecked(false);
    StoreSettings();
    projector_->SaveAll();
    ws_->Shutdown();
    event->accept();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only ShortcutOverride is handled here: it is the event Qt sends before matching a key
    // against shortcuts. Every other event goes to the base class.
    if (event->type() == QEvent::ShortcutOverride) {
        // Inside a text field the editing keys keep their meaning there: Enter, Space, Delete,
        // Ctrl+A/C/V/X and plain typing never reach the window's commands. Esc still stops
        // playback wherever the focus is.
        QWidget* w = qobject_cast<QWidget*>(watched);
        const bool text = qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
                          qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w);
        // Tool windows such as the output settings share the window's shortcuts, so their text
        // fields are kept safe too.
        QWidget* top = w ? w->window() : nullptr;
        // A widget counts as part of this window if its top-level window is this window, or a
        // window whose parent belongs to it, such as the settings dialogs or the live window.
        const bool ours = top == this || (top && top->parentWidget() && top->parentWidget()->window() == this);
        if (text && ours) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Shift and the keypad flag are masked out, so Shift+letter and keypad digits count as
            // plain typing. For example, Enter with no modifier stays in the field and does not
            // start playback, and Ctrl+Shift+Z is an edit key (the field's redo). Ctrl+S is not an
            // edit key, so it still saves the show.
            const auto mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
            const bool ctrlEdit =
                mods == Qt::ControlModifier &&
                (key->key() == Qt::Key_A || key->key() == Qt::Key_C || key->key() == Qt::Key_V ||
                 key->key() == Qt::Key_X || key->key() == Qt::Key_Z || key->key() == Qt::Key_Y);
            // Accepting the override makes Qt deliver the key to the text field as a normal key
            // press instead of firing the shortcut. Esc is left out, so it still stops playback.
            if ((mods == Qt::NoModifier && key->key() != Qt::Key_Escape) || ctrlEdit) {
                event->accept();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace corva::gui
