// The main window on the workspace: framelist tabs with the editor and the framelist view, the tool
// strip ("Show:", "Frames:", "View:"), the control panel with the monitor above the play controls,
// and below them the timeline and the effect panel. Every menu item, tool button and key is a
// QAction that calls the workspace and is enabled by its rules.
#pragma once

#include <QMainWindow>

#include "gui/FrameListView.h"
#include <QMap>
#include <memory>

#include "app/PlaybackController.h"
#include "app/Workspace.h"
#include "output/devices/LaserDevices.h"

class QLabel;
class QSplitter;
class QTabBar;
class QToolBar;
class QMenu;
class QScrollArea;
class QTimer;
class QStackedWidget;

namespace corva::gui {

class TControlPanel;
class TEditorForm;
class TTimelineView;
class TEffectPanel;
class TProjectorPanel;
class TSettingsDlg;
class TDacSettingsDlg;
class Tcolorsettingsdialog;
class Tgensettingsdlg;
class TProgressForm;
class TQtQuestions;
class TPlayControls;
class Tliveform;

// The open framelist of the current tab as thumbnails.
using TFramelistArea = TFrameListView;

class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Creates the workspace and runs its start-up (snapshot recovery or a first scene).
    TMainWindow();
    ~TMainWindow() override;

    TWorkspace& Workspace() { return *ws_; }
    // Tests answer the workspace's questions themselves; none: the window's message boxes.
    void SetQuestions(IQuestions* questions);
    // The action of a menu item, tool button or key by its object name ("AddTrack", ...).
    QAction* Action(const QString& name) const { return actions_.value(name); }
    QSplitter* HorizontalSplitter() const { return horSplit_; }
    QSplitter* VerticalSplitter() const { return verSplit_; }
    QWidget* LowerArea() const { return lower_; }
    TControlPanel* ControlPanel() const { return control_; }
    TPlaybackController& Playback() { return *playback_; }
    TLaserDevices& Devices() { return *devices_; }
    TPlayControls* PlayControls() const { return playControls_; }
    TEffectPanel* EffectPanel() const { return effects_; }
    TProjectorPanel* ProjectorPanel() const { return projector_; }
    TSettingsDlg* OutputSettingsDialog() const { return outputDlg_; }
    TDacSettingsDlg* DacSettingsDialog() const { return dacDlg_; }
    // Output to the standard device of the settings: waits (with a limit) until its plug-in has
    // said whether the device is there, and selects it. Nothing when that is settled.
    void WaitForStandardDevice();
    Tcolorsettingsdialog* ColourSettingsDialog() const { return colourDlg_; }
    Tgensettingsdlg* GeneralSettingsDialog() const { return generalDlg_; }
    TTimelineView* Timeline() const { return timeline_; }
    TFramelistArea* FramelistArea() const { return framelist_; }
    TEditorForm* Editor() const { return editor_; }
    TProgressForm* Progress() const { return progress_; }
    QTabBar* FramesTab() const { return tabs_; }
    QMenu* FileMenu() const { return fileMenu_; }
    QString Status() const;

    // Window placement and splitters from the settings values, and back (MainWindowLayout.cpp).
    // On the first start (no size in the settings) the window fits itself to the screen.
    void ApplySettings();
    void StoreSettings() const;
    // The first start's placement: most of the screen's free area, never below minimum.
    static QRect FirstStartGeometry(const QRect& available, const QSize& minimum);
    // Places the splitters: the lower area's height, the frames area's width, the effect panel's
    // height and the framelist view's width; -1 leaves that one to the window's own proportions
    // (the editor's canvas square, the monitor as large as the upper area allows, the effect
    // panel whole).
    void ApplySplitters(int lowerHeight, int framesWidth, int effectHeight, int framelistWidth);
    QSplitter* EffectSplitter() const { return effSplit_; }
    QSplitter* FramesSplitter() const { return framesSplit_; }
    void ShowStatus(const QString& text);
    // The one-time set-up of the first showing: the play selection of the settings.
    void FirstShown();
    // "Live player": the live player window, created on first use.
    Tliveform* OpenLivePlayer();
    Tliveform* LivePlayer() const { return live_; }

    static constexpr int MinLowerHeight = 261, MinUpperHeight = 261;
    static constexpr int MinControlWidth = 211, MinFramesWidth = 501;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* MakeAction(const QString& name, const QString& text, const QString& hint = {});
    void BuildActions();
    void BuildMenus();
    QWidget* BuildToolStrip();
    void OnEvent(TWorkspaceEvent e);
    void UpdateActions();
    void UpdateTabs();
    // The framelist tabs' commands and their enabling (MainWindowFrames.cpp).
    void BuildFrameCommands();
    void UpdateFrameActions();
    void UpdateRecentMenus();
    void UpdateCaption();
    void JobChanged();
    void BuildSettingsDialogs();
    void NextTab(int step);
    // Lists the plug-ins that have answered; takes the standard device of the settings once its
    // plug-in has.
    void DevicesAnswered();

    std::unique_ptr<TWorkspace> ws_;
    std::unique_ptr<TLaserDevices> devices_;
    // After the workspace: it goes first, while the engine it plays on still exists.
    std::unique_ptr<TPlaybackController> playback_;
    TSubscription playSub_;
    QTimer* playTimer_ = nullptr;
    TPlayControls* playControls_ = nullptr;
    std::unique_ptr<TQtQuestions> questions_;
    TSubscription sub_;
    QMap<QString, QAction*> actions_;
    QMenu* fileMenu_ = nullptr;
    QMenu* framesMenu_ = nullptr;
    QList<QAction*> recentShowItems_, recentFrameItems_;
    QSplitter* horSplit_ = nullptr;
    QSplitter* verSplit_ = nullptr;
    QSplitter* effSplit_ = nullptr;
    QSplitter* framesSplit_ = nullptr;
    QWidget* upper_ = nullptr;
    QWidget* lower_ = nullptr;
    QTabBar* tabs_ = nullptr;
    TFramelistArea* framelist_ = nullptr;
    TEditorForm* editor_ = nullptr;
    TControlPanel* control_ = nullptr;
    TTimelineView* timeline_ = nullptr;
    TEffectPanel* effects_ = nullptr;
    TProjectorPanel* projector_ = nullptr;
    TSettingsDlg* outputDlg_ = nullptr;
    TDacSettingsDlg* dacDlg_ = nullptr;
    // The standard device of the settings waits for its plug-in's answer.
    bool standardPending_ = true;
    Tcolorsettingsdialog* colourDlg_ = nullptr;
    Tgensettingsdlg* generalDlg_ = nullptr;
    TProgressForm* progress_ = nullptr;
    QLabel* status_ = nullptr;
    bool updatingTabs_ = false;
    bool closeAfterJob_ = false; // closing waits for the running job to stop
    Tliveform* live_ = nullptr;
};

// The demo show that ships with the program, or an empty string when it cannot be found.
QString FindDemoShow();
// What the window opens at start: the file of the command line, else nothing when a show of a
// crashed run was recovered (it stays open), else the demo show.
QString StartFile(const QStringList& args, const TWorkspace& workspace);

} // namespace corva::gui
