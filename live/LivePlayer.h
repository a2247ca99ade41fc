// The live player: 48 slots of framelists started from the function keys or a MIDI keyboard, each
// with its live effect, and the key and controller assignments of the MIDI input.
//
// Slot s belongs to function key F(s mod 12 + 1) of page s div 12: page 0 without a modifier,
// 1 with Shift, 2 with Ctrl, 3 with Shift+Ctrl. In the slot grid, slot s is column s div 12 + 1,
// row s mod 12 + 1.
//
// The player is the play loop's ILiveHook: while live mode is on, each play cycle takes the
// current slot's frame and the slot's effect list, and the frame position steps as the slot's
// PicRep says.
//
// Threads. Everything but the ILiveHook calls belongs to the user-interface thread: keys, MIDI
// messages (drained from the MIDI input by Poll), sessions and slots. The play thread calls
// LiveModeOn and LiveFrame. A slot's contents are published to the play thread whole, through a
// shared pointer; a slot that is replaced or cleared is kept until the play thread has let go of
// it and is then freed on the user-interface thread (the next Poll, LoadSlot or ClearSlot), so
// that a source bound to the frame editor never goes away on the play thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Frame.h"
#include "core/Result.h"
#include "core/Settings.h"
#include "live/LiveEffect.h"
#include "output/playback/LiveHook.h"
#include "show/Effect.h"

namespace corva {

class TDisplayableObject;
class TEditorProg;
class TMidiInput;

constexpr int32_t LiveSlotCount = 48;
constexpr int32_t LiveSlotsPerPage = 12;

// One loaded slot.
struct TLiveSlot {
    TLiveSlot();
    ~TLiveSlot();
    std::unique_ptr<TDisplayableObject> Source;
    std::unique_ptr<TLiveEffect> LiveEffect;
    // The slot's effect list: its live effect alone. The live effect derives from the scene effect
    // and so stands first, where the play loop takes the point colour from it (flash and
    // recolouring); a neutral scene effect before it would only hide that colour.
    TEffectList Effects;
    std::string FileName; // as loaded, with its folder
    std::string CellText; // the file name without folder
};

// A MIDI message: the status byte (kind and channel) and two data bytes.
struct TMidiMessage {
    uint8_t Status = 0, Data1 = 0, Data2 = 0;
};

// Effect choices of the pitch wheel and of the controls (stored by index).
enum TLiveAction : int32_t {
    ActionNone = 0,
    ActionIntensity = 1,
    ActionScanSpeed = 2,
    ActionPlaySpeed = 3,
    ActionColor = 4,        // no action
    ActionRainbowSpeed = 5, // no action
    ActionRainbowPos = 6,   // no action
    ActionRotXSpeed = 7,
    ActionRotXPos = 8,
    ActionRotYSpeed = 9,
    ActionRotYPos = 10,
    ActionRotZSpeed = 11,
    ActionRotZPos = 12,
    ActionSineSpeed = 13,
    ActionSinePos = 14,
    ActionByChannel = 15,
    ActionSelectOther = 16, // pitch wheel: choose control 1's action; a control: the pitch wheel's
};
// The texts of the choices; index 16 differs between the pitch list and the control lists.
std::vector<std::string> LiveActionTexts(bool pitchList);

// Keys of the player window that the player acts on.
enum class TLiveKey { Escape, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, X, Y, Z, S, R, F };
enum TLiveModifier : uint32_t { ModNone = 0, ModShift = 1, ModCtrl = 2 };

// What the "P" function assigns with the next key.
enum class TProgramKind { StopKey, AssignSlots }; // "Key to stop playback", "assign keys to framelists"

// The controls that MIDI controllers drive: control 1 takes every controller that no other claims.
constexpr std::array<int32_t, 6> LiveControls{1, 2, 4, 5, 6, 7};

class TLivePlayer : public ILiveHook {
public:
    // editor: the frame editor that slot sources are bound to (none in tools and tests).
    explicit TLivePlayer(TEditorProg* editor = nullptr);
    ~TLivePlayer() override;

    // ---- Slots ----
    // Loads the file into slot s (0..47; others fail). Stops first when s is current. A failed
    // load keeps what the slot held and gives the reason.
    TResult LoadSlot(int32_t s, const std::string& file);
    // Files into consecutive slots from first on (as many as fit); the first failure is returned,
    // the other files are loaded.
    TResult LoadSlots(int32_t first, const std::vector<std::string>& files);
    void ClearSlot(int32_t s);
    // Makes slot s current (an empty slot plays nothing) and restarts its frame position.
    void SelectSlot(int32_t s);
    void Stop();
    // A click on the slot grid (column 1..4, row 1..12); elsewhere it acts as Esc.
    void GridClick(int32_t column, int32_t row);
    // The first empty slot, page by page and key by key; -1 when every slot is loaded.
    int32_t NextFreeSlot() const;
    // The temporary file name that "Use in liveplayer" records to for key k (1..12), page p (1..4).
    static std::string UseInLivePlayerFileName(int32_t key, int32_t page);

    int32_t CurrentSlot() const { return current_; }
    // The slot (none when empty).
    const TLiveSlot* Slot(int32_t s) const;
    // The current slot's live effect when the slot has frames to play; keys and MIDI change only
    // this one.
    TLiveEffect* CurrentEffect() const;
    // "Current: " and the cell text, or "Current:" with no current slot.
    std::string CurrentLabel() const;
    // The six lines of the value panel.
    std::vector<std::string> ValuePanelLines() const;

    // ---- Keys of the player window ----
    // True when the key was acted on (a function key is consumed even on an empty slot).
    bool KeyDown(TLiveKey key, uint32_t modifiers);

    // ---- MIDI ----
    // Handles one message (see the .cpp for the rules).
    void HandleMidi(const TMidiMessage& m);
    // "L": the next message sets the channel, the offset and a note map from that key upwards.
    void StartLearn();
    // "P": the next note assigns (see TProgramKind); the selected cells are slot numbers.
    void StartProgram(TProgramKind kind, std::vector<int32_t> selectedSlots = {});
    // A control's learn button: the next controller message assigns its controller number to
    // control (1, 2, 4, 5, 6 or 7) in ControlNotes, and takes it from any other control.
    // An incoming controller then goes to the control among 2, 4, 5, 6, 7 that holds its number,
    // else to control 1; for those five, 0 means "none learned" (details in LivePlayer.cpp).
    void StartControlLearn(int32_t control);
    // Ends the learn, program and controller-learn functions.
    void CancelLearn();
    bool Learning() const { return learn_; }
    bool Programming() const { return program_; }
    int32_t LearningControl() const { return learnControl_; }
    // The control whose action an incoming controller number performs.
    int32_t ControlForController(int32_t controller) const;
    // The action chosen for control c.
    int32_t& ControlAction(int32_t control);
    // Drains the MIDI input's queue through HandleMidi and frees released slots; the user
    // interface calls it from its event loop (on the input's notification or a timer).
    void Poll();
    void SetMidiInput(TMidiInput* input) { midi_ = input; }
    // "use" checked: lists the input devices into devices and opens the remembered Device, or the
    // first when it is not connected (Device then names the opened one). Without a MIDI system
    // MIDI switches off (UseMidi false) and the reason is returned for the window to show.
    TResult StartMidi(TMidiInput& input, std::vector<std::string>& devices);
    // A new selection in the device list: the input is closed and opened on that device.
    TResult SelectMidiDevice(const std::string& name);
    // "use" unchecked: closes the input.
    void StopMidi();

    // The MIDI assignment.
    std::array<std::array<int32_t, 128>, 16> NoteMap{}; // slot + 1, 0 stop, -1 nothing
    bool OffsetMode = true;
    int32_t Offset = 0;  // -48..48
    int32_t Channel = 0; // 0..15
    bool AnyChannel = false;
    bool Hold = false;
    int32_t PitchAction = 0;
    std::array<int32_t, 8> ControlActions{}; // by control number; 0 and 3 unused
    std::array<uint8_t, 16> ControlNotes{};  // learned controller number by control number
    std::string Device;
    bool UseMidi = false;
    // The key label's text ("Key: Ch ..." after each message; prompts while learning).
    std::string KeyLabel;
    bool KeysChanged = false;
    bool SessionChanged = false;

    // What the MIDI actions set on the output, read by the point pipeline.
    TShared<double> IntensityFactor = 1.0;
    TShared<double> ScanSpeedFactor = 1.0;

    // Settings: the [MIDI] values in and out.
    void ReadSettings(const TSettingsValues& s);
    void WriteSettings(TSettingsValues& s) const;

    // ---- Sessions and key assignments ----
    // Writes the slots and their effects (and the keys when withKeys).
    TResult SaveSession(const std::string& file, bool withKeys);
    // Stops, then loads the slots and effects named in the file (and its keys when present). A slot
    // whose framelist cannot be loaded stays empty; the first such failure is returned after the
    // rest of the session has loaded.
    TResult OpenSession(const std::string& file);
    TResult SaveKeys(const std::string& file);
    // Reads the "Keys" table of a key file or a session.
    TResult OpenKeys(const std::string& file);

    // ---- Window lifecycle and the play loop ----
    // The window is shown: live mode on (offset mode on the first show).
    void Show();
    // The window closes: live mode off, Stop; the settings get the values back.
    void Close();
    TLiveClock Clock; // pause button and play range of the play loop
    std::atomic<bool> LiveMode{false};
    // The position in the current slot's framelist (the play thread's; shown by the window).
    std::atomic<int32_t> FrameIndex{0}, RepeatCount{0};

    // ILiveHook (the play thread).
    bool LiveModeOn() const override { return LiveMode.load(std::memory_order_acquire); }
    TFrameObj* LiveFrame(int64_t showTime, TEffectList*& effects) override;
    double OutputScanSpeedFactor() const override { return ScanSpeedFactor; }

    // Told after anything the window shows has changed (keys, MIDI, slots).
    std::function<void()> Changed;

private:
    struct TSelection {
        std::shared_ptr<TLiveSlot> Slot;
    };
    void Publish(std::shared_ptr<TLiveSlot> slot);
    void Retire(std::shared_ptr<TLiveSlot> slot);
    void FreeRetired();
    void Notify() {
        if (Changed) Changed();
    }
    void PerformAction(int32_t action, int32_t v, bool fromPitch, int32_t channel);
    void NoteMessage(bool on, int32_t channel, int32_t note);
    void LearnMessage(int32_t channel, int32_t note);
    void ProgramMessage(int32_t channel, int32_t note);
    void ReadKeysTable(class CTextTable& t);
    void WriteKeysTable(class CTextDB& db) const;

    TEditorProg* editor_;
    std::array<std::shared_ptr<TLiveSlot>, LiveSlotCount> slots_;
    int32_t current_ = -1;
    std::vector<std::shared_ptr<TLiveSlot>> retired_;
    // The published selection. The lock guards only the copy of the pointer (a few instructions,
    // once per play cycle); nothing is freed or loaded while it is held.
    std::shared_ptr<const TSelection> selection_;
    mutable std::mutex selectionLock_;
    bool shown_ = false;
    bool learn_ = false, program_ = false;
    TProgramKind programKind_ = TProgramKind::StopKey;
    std::vector<int32_t> programSlots_;
    int32_t learnControl_ = 0;
    TMidiInput* midi_ = nullptr;
    std::vector<TMidiMessage> drained_;

    // The play thread's own.
    std::shared_ptr<const TSelection> seen_;
    TFrameObj frame_;
};

} // namespace corva
