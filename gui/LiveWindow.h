// The live player window (Tliveform, "  Corva liveplayer"): the 48 slots in a grid of function keys
// and pages, the live effect's sliders and rectangles for the current slot, the preview's play,
// pause, laser and scan-speed controls, the MIDI assignment and the session and key files.
//
// The window only forwards input to the workspace's live player and shows its state; every rule
// lives in live/. While the window is shown the system is in live mode, and the function keys, Esc
// and the letter keys drive the player wherever the focus is in the program (an application-wide
// event filter), except that letters typed into a text field stay there.
//
// Threads: user-interface thread. MIDI messages arrive on the MIDI input's thread and are handed
// over with a queued call that drains the input's queue here.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Observers.h"
#include "app/Workspace.h"
#include "live/LiveRects.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QToolButton;
class QPushButton;

namespace corva {
class TLivePlayer;
class TMidiInput;
class TPlaybackController;
} // namespace corva

namespace corva::gui {

// What the live window asks the user; message boxes and file dialogs in the program, scripted
// answers in tests. An empty name or list means the user cancelled.
class ILiveQuestions {
public:
    virtual ~ILiveQuestions() = default;
    // A Yes/No/Cancel question.
    virtual TAnswer Ask(const std::string& text, const std::string& caption) = 0;
    virtual std::vector<std::string> OpenFramelists() = 0;
    // filter: a file dialog filter ("Live session (*.kvs)").
    virtual std::string OpenFile(const std::string& caption, const std::string& filter) = 0;
    virtual std::string SaveFile(const std::string& caption, const std::string& filter) = 0;
};

// A slider whose double-click resets it to 0.
class TResetSlider;

// The pre or post rectangle: the outer rectangle stands for three screens each way, the inner one
// for the picture. Dragging moves or, on a 3-pixel edge, resizes symmetrically; a double-click
// restores 100 % and then centres; the wheel (post only) changes both sizes by 1 within 10..200.
class TLiveRectView : public QWidget {
    Q_OBJECT
public:
    TLiveRectView(TLiveRectKind kind, QWidget* parent = nullptr);
    void SetValues(const TLiveRectValues& v);
    const TLiveRectValues& Values() const { return values_; }
    // The inner rectangle in widget coordinates (for tests and painting).
    QRectF InnerRect() const;
    QSize sizeHint() const override { return {150, 96}; }

signals:
    void Edited(const TLiveRectValues& v);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QRectF Outer() const;
    void Commit(const TLiveRectValues& v);

    TLiveRectKind kind_;
    TLiveRectValues values_;
    TMoveSizeBox box_;
    TMoveSizeDrag drag_;
};

// The colour field: hue from left to right, from white at the top through the full colours to
// black at the bottom. Pressing or dragging picks the colour under the pointer.
class TLiveColourField : public QWidget {
    Q_OBJECT
public:
    explicit TLiveColourField(QWidget* parent = nullptr);
    // The colour at a point of the field (red in the low byte).
    uint32_t ColourAt(QPoint p) const;
    void SetMarked(uint32_t colour) {
        marked_ = colour;
        update();
    }
    QSize sizeHint() const override { return {150, 40}; }

signals:
    void Picked(uint32_t colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    uint32_t marked_ = 0xFFFFFF;
};

class Tliveform : public QWidget {
    Q_OBJECT
public:
    // parent: the main window (the live player is a window of its own over it).
    Tliveform(TWorkspace& workspace, TPlaybackController& playback, QWidget* parent = nullptr);
    ~Tliveform() override;

    // Tests answer the questions themselves; none: message boxes and file dialogs.
    void SetQuestions(ILiveQuestions* questions);
    TLivePlayer& Player() { return player_; }
    TMidiInput& Midi() { return *midi_; }

    // The controls by their names in the window.
    QTableWidget* Grid() const { return grid_; }
    QLabel* CurrentLabel() const { return current_; }
    QLabel* KeyLabel() const { return keyLabel_; }
    QSlider* SpeedSlider(char axis) const; // 'x', 'y', 'z', 's' (sine), 'r' (play speed), 'f' (flash)
    QSpinBox* ThresholdSpin(int axis) const { return steps_[size_t(axis)]; }
    QSlider* ScanSpeedSlider() const { return scan_; }
    QLabel* ScanSpeedLabel() const { return scanLabel_; }
    QToolButton* PlayButton() const { return play_; }
    QToolButton* PauseButton() const { return pause_; }
    QCheckBox* ProjectorBox() const { return projector_; }
    TLiveRectView* PreRect() const { return pre_; }
    TLiveRectView* PostRect() const { return post_; }
    TLiveColourField* ColourField() const { return colourField_; }
    QRadioButton* RecolourButton(int mode) const { return recolour_[size_t(mode)]; }
    QSpinBox* RainbowRepeatSpin() const { return rainbow_; }
    QWidget* ValuePanel() const { return values_; }
    QCheckBox* UseMidiBox() const { return useMidi_; }
    QComboBox* DeviceList() const { return devices_; }
    QToolButton* LearnButton() const { return learn_; }
    QToolButton* ProgramButton() const { return program_; }
    QComboBox* ProgramKind() const { return programKind_; }
    // Control 1, 2, 4, 5, 6 or 7; 0 is the pitch wheel's list (it has no learn button).
    QToolButton* ControlLearnButton(int control) const;
    QComboBox* ActionList(int control) const;
    QSpinBox* OffsetSpin() const { return offset_; }
    QSpinBox* ChannelSpin() const { return channel_; }
    QCheckBox* AnyChannelBox() const { return anyChannel_; }
    QCheckBox* HoldBox() const { return hold_; }
    QCheckBox* SaveWithKeysBox() const { return withKeys_; }
    QPushButton* Button(const char* name) const;

    // The actions of the buttons, as a click runs them.
    void OpenFilesInto(int firstSlot);
    void OpenSession();
    // False when the user cancelled the file dialog or the save failed.
    bool SaveSession();
    void OpenKeys();
    bool SaveKeys();
    // The close questions; false keeps the window open.
    bool QueryClose();
    // Drains the MIDI input (queued after each message the input receives).
    void PollMidi();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildSlots();
    QWidget* BuildEffects();
    QWidget* BuildPlayback();
    QWidget* BuildMidi();
    QWidget* BuildFiles();
    void ShowPlayer();
    void ShowEffect();
    void ShowPlayback();
    void ShowMidi();
    void GridClicked(int row, int column);
    void GridMenu(const QPoint& pos);
    void StartMidi(bool on);
    void Report(const TResult& r);
    // A change of the current slot's effect from a control.
    template <typename F> void Edit(F&& change);
    bool HandleKey(QKeyEvent* key, QObject* watched);

    TWorkspace& ws_;
    TPlaybackController& playback_;
    TLivePlayer& player_;
    std::unique_ptr<TMidiInput> midi_;
    std::unique_ptr<ILiveQuestions> ownQuestions_;
    ILiveQuestions* questions_ = nullptr;
    TSubscription playSub_;
    bool filtering_ = false;
    bool showing_ = false; // controls are being set from the model: their signals change nothing

    QTableWidget* grid_ = nullptr;
    QLabel* current_ = nullptr;
    QLabel* keyLabel_ = nullptr;
    std::array<TResetSlider*, 6> speeds_{};
    std::array<QSpinBox*, 3> steps_{};
    std::array<QRadioButton*, 3> recolour_{};
    QSpinBox* rainbow_ = nullptr;
    TLiveColourField* colourField_ = nullptr;
    TLiveRectView* pre_ = nullptr;
    TLiveRectView* post_ = nullptr;
    QWidget* values_ = nullptr;
    QSlider* scan_ = nullptr;
    QLabel* scanLabel_ = nullptr;
    QToolButton* play_ = nullptr;
    QToolButton* pause_ = nullptr;
    QCheckBox* projector_ = nullptr;
    QCheckBox* useMidi_ = nullptr;
    QComboBox* devices_ = nullptr;
    QToolButton* learn_ = nullptr;
    QToolButton* program_ = nullptr;
    QComboBox* programKind_ = nullptr;
    std::array<QToolButton*, 8> controlLearn_{};
    std::array<QComboBox*, 8> actions_{}; // by control number; 0: the pitch wheel
    QSpinBox* offset_ = nullptr;
    QSpinBox* channel_ = nullptr;
    QCheckBox* anyChannel_ = nullptr;
    QCheckBox* hold_ = nullptr;
    QCheckBox* withKeys_ = nullptr;
};

// "Use in liveplayer" of the timeline's track menu: the submenu of function keys and pages and
// "Next free location", recording the selected scenes into the slot chosen. The submenu is
// disabled while no scene is selected. A failed recording goes to failed, or without it to a
// message box.
QMenu* BuildUseInLivePlayerMenu(TWorkspace& workspace, QWidget* parent,
                                std::function<void(const TResult&)> failed = {});

} // namespace corva::gui
