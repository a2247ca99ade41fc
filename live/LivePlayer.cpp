/*
 * Implements the live player's slots, keys, MIDI handling, settings and play-thread frame
 * stepping. The user-interface thread loads slots into slots_, and SelectSlot or Stop hands a
 * fresh TSelection to the play thread under selectionLock_. LiveFrame copies that pointer once per
 * cycle and steps through the slot's frames. A replaced or cleared slot waits in retired_ until
 * the play thread's copy is gone, and is then freed on the user-interface thread. Keys, and MIDI
 * messages drained by Poll, either pick slots or write the current slot's TLiveEffect parameters,
 * and nearly every change ends with Notify so the window can redraw.
 */
#include "live/LivePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "core/Error.h"
#include "core/TextTable.h"
#include "editor/DisplayableObject.h"
#include "editor/EditorProg.h"
#include "live/MidiInput.h"

namespace corva {

namespace fs = std::filesystem;

TLiveSlot::TLiveSlot() = default;
TLiveSlot::~TLiveSlot() = default;

// The position in the list is the TLiveAction value, from "none" (0) to the select-other entry
// (16), which names the other list's choice.
std::vector<std::string> LiveActionTexts(bool pitchList) {
    return {"none",
            "1: intensity",
            "2: scanspeed",
            "3: play speed",
            "4: color",
            "5: rainbow speed",
            "6: rainbow pos",
            "7: rot x speed",
            "8: rot x pos",
            "9: rot y speed",
            "10: rot y pos",
            "11: rot z speed",
            "12: rot z pos",
            "13: sine x speed",
            "14: sine x pos",
            "by channel",
            pitchList ? "select control (1) effect" : "select pitch effect"};
}

TLivePlayer::TLivePlayer(TEditorProg* editor) : editor_(editor) {
    // Every note of every channel starts as 0, the stop key, until L or P writes a map.
    for (auto& channel : NoteMap)
        channel.fill(0);
}

TLivePlayer::~TLivePlayer() {
    // Live mode goes off and the play thread's held selection is dropped before the slots and lock
    // are destroyed.
    LiveMode = false;
    seen_.reset();
}

// ---- Slots ----

void TLivePlayer::Publish(std::shared_ptr<TLiveSlot> slot) {
    auto next = std::make_shared<const TSelection>(TSelection{std::move(slot)});
    {
        std::lock_guard<std::mutex> guard(selectionLock_);
        selection_.swap(next);
    }
    // The old selection goes here, outside the lock (the play thread may still hold it too).
}

// A null slot (an empty one replaced or cleared) is not listed, but older retired slots are still
// checked.
void TLivePlayer::Retire(std::shared_ptr<TLiveSlot> slot) {
    if (slot) retired_.push_back(std::move(slot));
    FreeRetired();
}

void TLivePlayer::FreeRetired() {
    // Only the list holds a slot whose count is 1: the play thread has let go of it and can no
    // longer reach it, since it is neither published nor in the grid.
    std::erase_if(retired_, [](const std::shared_ptr<TLiveSlot>& s) { return s.use_count() == 1; });
}

// Only the user-interface thread calls this; the play thread sees the new slot only once it is
// selected and published.
TResult TLivePlayer::LoadSlot(int32_t s, const std::string& file) {
    if (s < 0 || s >= LiveSlotCount) return TResult::Fail(file, -1, "no slot " + std::to_string(s));
    if (s == current_) Stop();
    // A source bound to the editor makes the editor work in its scene list; the editor stays
    // with what it was editing.
    std::shared_ptr<TSceneList> scenes;
    int32_t sceneIndex = 0;
    // OpenSource may switch the editor's scene list, so the list and index are saved here and put
    // back on both success and failure.
    if (editor_) scenes = editor_->Scenes, sceneIndex = editor_->SceneIndex;
    // why is handed to OpenSource by address; whatever it holds when no source comes back is the
    // failure returned, and the slot keeps its old contents.
    TResult why = TResult::Fail(file, -1, "not a framelist file");
    // An editor without its own document would take the slot's source as that document.
    TEditorProg* bind = editor_ && editor_->OwnSource ? editor_ : nullptr;
    auto source = OpenSource(file, bind, &why);
    if (editor_) editor_->Scenes = scenes, editor_->SceneIndex = sceneIndex;
    if (!source) return why;

    auto slot = std::make_shared<TLiveSlot>();
    slot->Source = std::move(source);
    slot->LiveEffect = std::make_unique<TLiveEffect>(&Clock);
    // The effect list only points at the effect; the slot's unique_ptr owns it, so both live and
    // die together.
    slot->Effects.Items.push_back(slot->LiveEffect.get());
    slot->FileName = file;
    slot->CellText = fs::path(file).filename().string();
    // The old slot goes to retired_ rather than being destroyed here, since the play thread may
    // still be drawing it.
    Retire(std::exchange(slots_[size_t(s)], std::move(slot)));
    SessionChanged = true;
    Notify();
    return TResult::Success();
}

TResult TLivePlayer::LoadSlots(int32_t first, const std::vector<std::string>& files) {
    TResult result;
    // Loading stops at the last slot: first = 46 with five files loads slots 46 and 47 and ignores
    // the other three files.
    int32_t s = std::max(first, 0);
    for (const std::string& f : files) {
        if (s >= LiveSlotCount) break;
        TResult r = LoadSlot(s++, f);
        // result stays a success until the first failure, so only that failure is kept; later ones
        // are dropped.
        if (!r && result) result = r;
    }
    return result;
}

void TLivePlayer::ClearSlot(int32_t s) {
    if (s < 0 || s >= LiveSlotCount) return;
    if (s == current_) Stop();
    Retire(std::move(slots_[size_t(s)]));
    slots_[size_t(s)].reset();
    Notify();
}

void TLivePlayer::SelectSlot(int32_t s) {
    if (s < 0 || s >= LiveSlotCount) return;
    current_ = s;
    const auto& slot = slots_[size_t(s)];
    // Each selection builds a new TSelection, so even re-selecting the playing slot makes
    // LiveFrame restart at frame 0; RestartClock keeps the effect's rotations from jumping by the
    // time spent unselected.
    if (slot && slot->LiveEffect) slot->LiveEffect->RestartClock();
    Publish(slot);
    Notify();
}

void TLivePlayer::Stop() {
    current_ = -1;
    Publish(nullptr);
    Notify();
}

void TLivePlayer::GridClick(int32_t column, int32_t row) {
    // Column 2, row 3 is slot (2 - 1) * 12 + 3 - 1 = 14; any click outside columns 1..4 and rows
    // 1..12 stops playback.
    if (column < 1 || column > 4 || row < 1 || row > LiveSlotsPerPage) {
        Stop();
        return;
    }
    SelectSlot((column - 1) * LiveSlotsPerPage + row - 1);
}

int32_t TLivePlayer::NextFreeSlot() const {
    for (int32_t s = 0; s < LiveSlotCount; ++s)
        if (!slots_[size_t(s)]) return s;
    return -1;
}

std::string TLivePlayer::UseInLivePlayerFileName(int32_t key, int32_t page) {
    // Key 3 on page 2 gives "F3_2.FLC".
    return "F" + std::to_string(key) + "_" + std::to_string(page) + ".FLC";
}

const TLiveSlot* TLivePlayer::Slot(int32_t s) const {
    if (s < 0 || s >= LiveSlotCount) return nullptr;
    return slots_[size_t(s)].get();
}

TLiveEffect* TLivePlayer::CurrentEffect() const {
    const TLiveSlot* slot = Slot(current_);
    // An empty slot, or one without frames, plays nothing: there is nothing to change.
    if (!slot || !slot->Source || slot->Source->GetFrameCount() <= 0) return nullptr;
    return slot->LiveEffect.get();
}

std::string TLivePlayer::CurrentLabel() const {
    const TLiveSlot* slot = Slot(current_);
    // With no current slot the label has no trailing space.
    if (current_ < 0) return "Current:";
    return "Current: " + (slot ? slot->CellText : std::string());
}

std::vector<std::string> TLivePlayer::ValuePanelLines() const {
    static const char* const captions[] = {
        "Rot X:  ", "Rot Y:  ", "Rot Z:  ", "Sin X:  ", "PicRep: ", "Flash: "};
    std::vector<std::string> lines(std::begin(captions), std::end(captions));
    const TLiveEffect* e = CurrentEffect();
    if (!e) return lines;
    // Speeds are shown times 500, so the largest key speed 0.5 reads 250 and one key step of 0.01
    // reads 5.
    const int64_t values[] = {Nearest(e->SpeedX * 500),    Nearest(e->SpeedY * 500), Nearest(e->SpeedZ * 500),
                              Nearest(e->SineSpeed * 500), int32_t(e->PicRep),       int32_t(e->Flash)};
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i] += std::to_string(values[i]) + "           ";
    return lines;
}

// ---- Keys ----

namespace {

void StepSpeed(TShared<double>& speed, bool down, double limit) {
    const double v = double(speed) + (down ? -0.01 : 0.01);
    // The sum of hundredths drifts; round it back onto the hundredths the keys step by.
    speed = std::clamp(std::round(v * 100) / 100, -limit, limit);
}

} // namespace

bool TLivePlayer::KeyDown(TLiveKey key, uint32_t modifiers) {
    const bool shift = (modifiers & ModShift) != 0, ctrl = (modifiers & ModCtrl) != 0;
    if (key == TLiveKey::Escape) {
        Stop();
        return true;
    }
    if (key >= TLiveKey::F1 && key <= TLiveKey::F12) {
        // Shift adds one page and Ctrl two, so Ctrl+F5 is slot 2 * 12 + 4 = 28.
        const int32_t page = (shift ? 1 : 0) + (ctrl ? 2 : 0);
        SelectSlot(page * LiveSlotsPerPage + (int32_t(key) - int32_t(TLiveKey::F1)));
        return true;
    }
    TLiveEffect* e = CurrentEffect();
    // Effect keys on an empty or frameless slot are not consumed and go back to the caller.
    if (!e) return false;
    switch (key) {
    case TLiveKey::X:
    case TLiveKey::Y:
    case TLiveKey::Z: {
        TShared<double>& speed = key == TLiveKey::X ? e->SpeedX : key == TLiveKey::Y ? e->SpeedY : e->SpeedZ;
        TShared<double>& angle = key == TLiveKey::X ? e->AngleX : key == TLiveKey::Y ? e->AngleY : e->AngleZ;
        // Ctrl both stops the rotation and resets its angle; Shift steps the speed down by 0.01,
        // otherwise up, within +-0.5 radians per tick.
        if (ctrl) {
            speed = 0;
            angle = 0;
        } else {
            StepSpeed(speed, shift, TLiveEffect::MaxSpeed);
        }
        break;
    }
    case TLiveKey::S:
        if (ctrl) {
            e->SineSpeed = 0;
            e->SineAmplitude = 0;
        } else {
            StepSpeed(e->SineSpeed, shift, TLiveEffect::MaxSpeed);
        }
        break;
    case TLiveKey::R:
        if (ctrl) {
            e->PicRep = 0;
            // Ctrl+R also clears the sine amplitude, just as Ctrl+S does.
            e->SineAmplitude = 0;
        } else {
            // PicRep 3 shows each frame four times; -3 does the same while playing backwards.
            e->PicRep =
                std::clamp(e->PicRep + (shift ? -1 : 1), -TLiveEffect::MaxPicRep, TLiveEffect::MaxPicRep);
        }
        break;
    case TLiveKey::F:
        if (ctrl) {
            e->Flash = 0;
        } else {
            e->Flash = std::clamp(e->Flash + (shift ? -1 : 1), 0, TLiveEffect::MaxFlash);
        }
        break;
    default:
        return false;
    }
    Notify();
    return true;
}

// ---- MIDI ----
//
// Messages are handled in the order they arrived. A note-on of velocity 0 is a note-off. Running
// status bytes, system messages (0xF0 and up) and data bytes of 128 and more are no valid input:
// they neither play nor teach anything.
//
// Controllers and their controls. Six controls (1, 2, 4, 5, 6, 7) each have an action; ControlNotes
// holds, by control number, the MIDI controller number that drives it. An incoming controller
// number belongs to the first of controls 2, 4, 5, 6, 7 whose ControlNotes entry equals it, and
// otherwise to control 1, which so takes every controller no other control claims. For controls
// 2..7 the entry 0 means "not assigned" (the settings' default): controller 0, bank select, is no
// dial and always reaches control 1.
//
// Learning a controller: a control's learn button (StartControlLearn) ends the L and P functions
// and waits for the next controller message; its controller number becomes that control's entry,
// and any other control that held the same number gives it up, so that one dial drives one
// control. Learning controller 0 for controls 2..7 thus frees them.

void TLivePlayer::StartLearn() {
    // Each start function clears the other two learn modes, so only one is ever waiting for the
    // next message.
    program_ = false, learnControl_ = 0;
    learn_ = true;
    KeyLabel = "Press leftmost key on (MIDI-)keyboard";
    Notify();
}

void TLivePlayer::StartProgram(TProgramKind kind, std::vector<int32_t> selectedSlots) {
    learn_ = false, learnControl_ = 0;
    program_ = true;
    programKind_ = kind;
    programSlots_ = std::move(selectedSlots);
    KeyLabel = "Select slots, then press (MIDI-)key";
    Notify();
}

void TLivePlayer::StartControlLearn(int32_t control) {
    // Only controls 1, 2, 4, 5, 6 and 7 can learn; other numbers leave the current mode unchanged.
    if (std::find(LiveControls.begin(), LiveControls.end(), control) == LiveControls.end()) return;
    learn_ = program_ = false;
    learnControl_ = control;
    KeyLabel = "Turn dial/wheel";
    Notify();
}

void TLivePlayer::CancelLearn() {
    learn_ = program_ = false;
    learnControl_ = 0;
    Notify();
}

int32_t TLivePlayer::ControlForController(int32_t controller) const {
    // Controller 0 skips the search and always goes to control 1, so entries of 0 never match.
    if (controller > 0)
        for (int32_t c : LiveControls)
            if (c != 1 && ControlNotes[size_t(c)] == controller) return c;
    return 1;
}

int32_t& TLivePlayer::ControlAction(int32_t control) {
    // Out-of-range control numbers are clamped to 0 or 7 instead of indexing past the array.
    return ControlActions[size_t(std::clamp(control, 0, int32_t(ControlActions.size()) - 1))];
}

void TLivePlayer::HandleMidi(const TMidiMessage& m) {
    // Data bytes (below 0x80) in the status position and system messages are dropped before the
    // key label changes.
    if (m.Status < 0x80 || m.Status >= 0xF0) return;
    int32_t status = m.Status & 0xF0;
    const int32_t c = m.Status & 0x0F, d1 = m.Data1, d2 = m.Data2;
    if (status == 0x90 && d2 == 0) status = 0x80;

    char label[64];
    // The label shows the channel 0-based, as it is in the status byte.
    std::snprintf(label, sizeof label, "Key: Ch %d Note %d Val %d ", c, d1, d2);
    KeyLabel = label;
    switch (status) {
    case 0x80:
        KeyLabel += " Off";
        break;
    case 0x90:
        KeyLabel += " On";
        break;
    case 0xB0:
        KeyLabel += " Cntrl";
        break;
    case 0xE0:
        KeyLabel += " Pitch";
        break;
    default:
        break;
    }
    const bool validData = d1 < 128 && d2 < 128;

    // Learning a controller comes first and ignores the channel; a controller message never falls
    // through to learn, program or an action while it waits.
    if (learnControl_ != 0 && status == 0xB0 && d1 < 128) {
        const int32_t control = learnControl_;
        learnControl_ = 0;
        for (int32_t other : LiveControls)
            if (other != control && ControlNotes[size_t(other)] == d1) ControlNotes[size_t(other)] = 0;
        ControlNotes[size_t(control)] = uint8_t(d1);
        Notify();
        return;
    }
    if (learn_) {
        // An invalid message still ends the wait for nothing: learn stays on until a message with
        // both data bytes below 128 arrives, though any kind of message counts, not only notes.
        if (validData) {
            LearnMessage(c, d1);
            learn_ = false;
        }
        Notify();
        return;
    }
    if (program_) {
        if (validData) {
            ProgramMessage(c, d1);
            program_ = false;
        }
        Notify();
        return;
    }

    switch (status) {
    case 0x80:
    case 0x90:
        if (validData) NoteMessage(status == 0x90, c, d1);
        break;
    case 0xE0: {
        // Only the pitch wheel's high data byte is used, clamped to 0..127, so the centre position
        // gives v = 64.
        const int32_t v = std::min(d2, 127);
        // The by-channel action ignores the channel filter because the channel itself chooses the
        // action.
        if (!AnyChannel && PitchAction != ActionByChannel && c != Channel) break;
        PerformAction(PitchAction, v, true, c);
        break;
    }
    case 0xB0: {
        if (d1 >= 128) break;
        const int32_t v = std::min(d2, 127);
        const int32_t action = ControlAction(ControlForController(d1));
        if (!AnyChannel && action != ActionByChannel && c != Channel) break;
        PerformAction(action, v, false, c);
        break;
    }
    default:
        break;
    }
    Notify();
}

void TLivePlayer::NoteMessage(bool on, int32_t channel, int32_t note) {
    // In offset mode with Offset 0, note 60 gives 60 % 49 = 11, which is slot 10; a negative
    // result (NoteMap -1, or a negative sum) does nothing.
    const int32_t k = OffsetMode ? (Offset + note) % 49 : NoteMap[size_t(channel)][size_t(note)];
    if (k < 0) return;
    if (!AnyChannel && channel != Channel) return;
    if (on) {
        if (k == 0) {
            Stop();
        } else {
            // A note-on selects even an empty slot, which then plays nothing.
            SelectSlot(k - 1);
        }
        return;
    }
    // Releasing a key stops only its own slot: with a key pressed before the last one was let go,
    // the new slot keeps playing.
    if (!Hold && k > 0 && k - 1 == current_) Stop();
}

void TLivePlayer::LearnMessage(int32_t channel, int32_t note) {
    Channel = channel;
    // The offset that makes the learned key the stop key in offset mode as well:
    // (Offset + note) mod 49 = 0.
    Offset = (49 - note) % 49;
    for (int32_t ch = 0; ch < 16; ++ch) {
        if (!AnyChannel && ch != channel) continue;
        auto& map = NoteMap[size_t(ch)];
        map[size_t(note)] = 0;
        // Note 36 maps notes 37..84 to slots 0..47; from note 100 only the notes up to 127 are
        // mapped, so the higher slots get no key.
        for (int32_t i = 1; i <= LiveSlotCount && note + i < 128; ++i)
            map[size_t(note + i)] = i;
    }
    KeysChanged = true;
}

void TLivePlayer::ProgramMessage(int32_t channel, int32_t note) {
    KeysChanged = true;
    OffsetMode = false;
    // Without AnyChannel the note is mapped on the pressed channel and cleared to -1 on the other
    // fifteen.
    auto assign = [&](int32_t n, int32_t value) {
        for (int32_t ch = 0; ch < 16; ++ch)
            NoteMap[size_t(ch)][size_t(n)] = AnyChannel || ch == channel ? value : -1;
    };
    if (programKind_ == TProgramKind::StopKey) {
        assign(note, 0);
        return;
    }
    std::vector<int32_t> slots;
    for (int32_t s : programSlots_)
        if (s >= 0 && s < LiveSlotCount) slots.push_back(s);
    // Selected slots {5, 2, 5} on note 60 become note 60 for slot 2 and note 61 for slot 5;
    // duplicates take one key, and notes past 127 are not assigned.
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    int32_t n = note;
    for (int32_t s : slots) {
        if (n > 127) break;
        assign(n++, s + 1);
    }
}

void TLivePlayer::PerformAction(int32_t action, int32_t v, bool fromPitch, int32_t channel) {
    // Channel 0 gives 16, clamped to 14 (sine pos); channel 5 gives 11 (rot z speed); channel 15
    // gives 1 (intensity).
    if (action == ActionByChannel) action = std::min(16 - channel, int32_t(ActionSinePos));
    // v = 0 gives -0.05 * factor, v = 64 gives 0, and v = 127 gives about +0.049 * factor; the
    // pitch wheel's factor of 10 for rotations goes beyond the keys' limit of 0.5.
    auto speed = [&](double factor) { return (v * 0.05 / 64 - 0.05) * factor; };
    // v = 64 is angle 0; the ends give about -3.17 and +3.12 radians.
    auto angle = [&] { return (v - 64) * 2 * std::numbers::pi / 127; };
    switch (action) {
    case ActionIntensity:
        IntensityFactor = v / 127.0;
        Clock.Intensity = v / 127.0;
        return;
    case ActionScanSpeed: {
        const double s = Settings().scanspeed;
        // v = 127 gives factor 1 and v = 0 gives 1000 / s; a scanspeed of 0 or less leaves the
        // factor as it was.
        if (s > 0) ScanSpeedFactor = ((s - 1000) * v / 127 + 1000) / s;
        return;
    }
    case ActionSelectOther:
        if (fromPitch) {
            // v / 8 ranges over 0..15, so this can never choose select-other (16) itself.
            ControlActions[1] = v / 8;
        } else {
            PitchAction = v / 8;
        }
        return;
    default:
        break;
    }
    // Intensity, scan speed and select-other act even with no slot playing; the rest need a
    // current effect.
    TLiveEffect* e = CurrentEffect();
    if (!e) return;
    const double rotFactor = fromPitch ? 10 : 1;
    switch (action) {
    case ActionPlaySpeed:
        // v = 63 gives PicRep 0, v = 0 gives 6 (slower) and v = 127 gives -6 (backwards).
        e->PicRep = int32_t(Nearest((63 - v) / 10.0));
        break;
    case ActionRotXSpeed:
        e->SpeedX = speed(rotFactor);
        break;
    case ActionRotXPos:
        e->AngleX = angle();
        break;
    case ActionRotYSpeed:
        e->SpeedY = speed(rotFactor);
        break;
    case ActionRotYPos:
        e->AngleY = angle();
        break;
    case ActionRotZSpeed:
        e->SpeedZ = speed(rotFactor);
        break;
    case ActionRotZPos:
        e->AngleZ = angle();
        break;
    case ActionSineSpeed:
        e->SineSpeed = speed(1);
        break;
    case ActionSinePos:
        // Centre 64 gives 0 either way; v = 127 gives about 99 from the pitch wheel and about 149
        // from a controller.
        e->SineAmplitude = fromPitch ? (200.0 * v - 12800) / 127 : (300.0 * v - 19200) / 127;
        break;
    default:
        break;
    }
}

void TLivePlayer::Poll() {
    if (midi_) {
        // drained_ is reused on every call to avoid reallocating the buffer.
        drained_.clear();
        midi_->Drain(drained_);
        for (const TMidiMessage& m : drained_)
            HandleMidi(m);
    }
    // Freed here too, so retired slots go even when no slot is loaded or cleared for a while.
    FreeRetired();
}

TResult TLivePlayer::StartMidi(TMidiInput& input, std::vector<std::string>& devices) {
    // The input is kept even when unavailable, so a later SelectMidiDevice reports the failure
    // from Open.
    midi_ = &input;
    devices.clear();
    if (!input.Available()) {
        UseMidi = false;
        return TResult::Fail({}, -1, input.Error());
    }
    UseMidi = true;
    devices = input.DeviceNames();
    if (devices.empty()) return TResult::Fail({}, -1, "no MIDI input device is connected");
    const bool known = std::find(devices.begin(), devices.end(), Device) != devices.end();
    // Device changes only when Open succeeds, so a failed fallback keeps the remembered name.
    return SelectMidiDevice(known ? Device : devices.front());
}

TResult TLivePlayer::SelectMidiDevice(const std::string& name) {
    if (!midi_) return TResult::Fail({}, -1, "MIDI is switched off");
    // The device the user selected is the one opened, by its name.
    TResult r = midi_->Open(name);
    if (r) Device = name;
    return r;
}

void TLivePlayer::StopMidi() {
    UseMidi = false;
    if (midi_) midi_->Close();
}

// ---- Settings ----

void TLivePlayer::ReadSettings(const TSettingsValues& s) {
    Offset = std::clamp(s.midioffset, -48, 48);
    Channel = std::clamp(s.midichannel, 0, 15);
    Hold = s.midihold;
    Device = s.mididevice;
    UseMidi = s.usemidi;
    AnyChannel = s.anychannel;
    auto action = [](int32_t a) { return std::clamp(a, 0, int32_t(ActionSelectOther)); };
    PitchAction = action(s.pitchaction);
    // Controls 0 and 3 are neither read nor written, and keep their last value.
    ControlActions[1] = action(s.controlaction);
    ControlActions[2] = action(s.control2action);
    ControlActions[4] = action(s.control4action);
    ControlActions[5] = action(s.control5action);
    ControlActions[6] = action(s.control6action);
    ControlActions[7] = action(s.control7action);
    for (size_t i = 0; i < ControlNotes.size(); ++i)
        ControlNotes[i] = std::min<uint8_t>(s.controlnote[i], 127);
}

void TLivePlayer::WriteSettings(TSettingsValues& s) const {
    s.midioffset = Offset;
    s.midichannel = Channel;
    s.midihold = Hold;
    s.mididevice = Device;
    s.usemidi = UseMidi;
    s.anychannel = AnyChannel;
    s.pitchaction = PitchAction;
    s.controlaction = ControlActions[1];
    s.control2action = ControlActions[2];
    s.control4action = ControlActions[4];
    s.control5action = ControlActions[5];
    s.control6action = ControlActions[6];
    s.control7action = ControlActions[7];
    s.controlnote = ControlNotes;
}

// ---- Window lifecycle and the play loop ----

void TLivePlayer::Show() {
    // Offset mode turns on only for the first show; later shows keep whatever L or P last set.
    if (!shown_) OffsetMode = true;
    shown_ = true;
    LiveMode.store(true, std::memory_order_release);
    Notify();
}

void TLivePlayer::Close() {
    LiveMode.store(false, std::memory_order_release);
    Stop();
}

TFrameObj* TLivePlayer::LiveFrame(int64_t, TEffectList*& effects) {
    effects = nullptr;
    std::shared_ptr<const TSelection> selection;
    {
        std::lock_guard<std::mutex> guard(selectionLock_);
        // Only the pointer copy happens under the lock; the slot is used afterwards through this
        // local reference.
        selection = selection_;
    }
    // Pointer comparison: every Publish makes a new TSelection, so any selection or stop resets
    // the position, even for the same slot.
    if (selection != seen_) {
        seen_ = std::move(selection);
        FrameIndex = 0;
        RepeatCount = 0;
    }
    if (!seen_ || !seen_->Slot || !seen_->Slot->Source) return nullptr;
    TLiveSlot& slot = *seen_->Slot;
    const int32_t count = slot.Source->GetFrameCount();
    if (count <= 0) return nullptr;
    int32_t index = FrameIndex;
    // A position left over from a longer framelist starts again at 0.
    if (index < 0 || index >= count) index = 0;
    // The frame is copied into frame_, so the returned pointer stays valid only until the next
    // call.
    if (!slot.Source->CopyFrame(index, frame_)) return nullptr;
    effects = &slot.Effects;

    // While paused, the same frame is returned every cycle and the position stays still.
    if (!Clock.Paused) {
        const int32_t picRep = slot.LiveEffect->PicRep;
        int32_t repeat = RepeatCount;
        // PicRep 2 shows a frame on three cycles (repeat 0, 1, 2) before moving on; the sign
        // chooses the direction.
        if (repeat < std::abs(picRep)) {
            ++repeat;
        } else {
            index += picRep < 0 ? -1 : 1;
            repeat = 0;
        }
        if (index >= count) index = 0;
        // Backwards play wraps from frame 0 to the last frame, and forward play from the last
        // frame to 0.
        if (index < 0) index = count - 1;
        FrameIndex = index;
        RepeatCount = repeat;
    }
    return &frame_;
}

} // namespace corva
