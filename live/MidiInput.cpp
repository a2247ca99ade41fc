/*
 * Wraps an RtMidi ALSA input. The constructor probes for the sequencer and leaves the input
 * unavailable on any failure. Open looks a port up by name and installs Received as RtMidi's
 * callback, and Close undoes both. Received runs on RtMidi's thread and forwards each message
 * through Deliver into a bounded queue guarded by lock_, which Drain empties on the caller's side.
 */
#include "live/MidiInput.h"

#include <RtMidi.h>

#include <filesystem>

#include "core/Error.h"
#include "live/LivePlayer.h"

namespace corva {

// Keeps RtMidi out of the header; In stays null whenever available_ is false.
struct TMidiInput::TImpl {
    std::unique_ptr<RtMidiIn> In;
};

namespace {

// The user pointer is the TMidiInput passed to setCallback in Open; empty messages never reach
// Deliver.
void Received(double, std::vector<unsigned char>* message, void* user) {
    if (message && !message->empty())
        static_cast<TMidiInput*>(user)->Deliver(message->data(), message->size());
}

void SilentError(RtMidiError::Type, const std::string&, void*) {
    // Errors reach the caller through the exceptions of the calls; RtMidi must not print.
}

} // namespace

TMidiInput::TMidiInput() : impl_(std::make_unique<TImpl>()) {
    // Without the sequencer device the library would only print its complaints and fail.
    std::error_code ec;
    // The error_code overload keeps a failing check from throwing; an error there counts as a
    // missing device.
    if (!std::filesystem::exists("/dev/snd/seq", ec)) {
        error_ = "MIDI is switched off: no ALSA sequencer (/dev/snd/seq is missing)";
        RecordError(148);
        return;
    }
    try {
        impl_->In = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Corva");
        impl_->In->setErrorCallback(&SilentError, nullptr);
        available_ = true;
    } catch (const RtMidiError& e) {
        error_ = "MIDI is switched off: no ALSA sequencer (" + e.getMessage() + ")";
    } catch (const std::exception& e) {
        error_ = std::string("MIDI is switched off: ") + e.what();
    }
    // Any caught failure leaves available_ false, so a partly built RtMidiIn is released and later
    // calls stop at the available_ check or the null In.
    if (!available_) {
        impl_->In.reset();
        RecordError(148);
    }
}

TMidiInput::~TMidiInput() {
    Close();
}

std::vector<std::string> TMidiInput::DeviceNames() {
    std::vector<std::string> names;
    if (!available_) return names;
    try {
        const unsigned n = impl_->In->getPortCount();
        for (unsigned i = 0; i < n; ++i)
            names.push_back(impl_->In->getPortName(i));
    } catch (const std::exception&) {
        RecordError(155);
        // A listing that throws part way returns no names rather than the ones gathered before the
        // throw.
        names.clear();
    }
    return names;
}

TResult TMidiInput::Open(const std::string& deviceName) {
    // Closing first means a failed Open leaves no port open, not even the one that was open
    // before.
    Close();
    if (!available_) return TResult::Fail({}, -1, error_);
    // The port is found by its name at the moment of opening: ports come and go as devices are
    // plugged in, so a number from an earlier listing may name another device by now.
    unsigned port = 0;
    bool found = false;
    try {
        const unsigned n = impl_->In->getPortCount();
        for (unsigned i = 0; i < n && !found; ++i)
            if (impl_->In->getPortName(i) == deviceName) port = i, found = true;
    } catch (const std::exception& e) {
        RecordError(155);
        return TResult::Fail({}, -1, std::string("MIDI devices cannot be listed: ") + e.what());
    }
    if (!found) {
        RecordError(152);
        return TResult::Fail({}, -1, "MIDI device \"" + deviceName + "\" is not connected");
    }
    try {
        impl_->In->setCallback(&Received, this);
        // Sysex, timing and active sensing are no input of ours.
        impl_->In->ignoreTypes(true, true, true);
        impl_->In->openPort(port, "Corva live input");
    } catch (const std::exception& e) {
        RecordError(152);
        try {
            // The callback set before openPort is cancelled so none stays registered; a throw from
            // this cleanup is swallowed so that the open error is the one returned.
            impl_->In->cancelCallback();
        } catch (const std::exception&) {
        }
        return TResult::Fail({}, -1, "MIDI device \"" + deviceName + "\" cannot be opened: " + e.what());
    }
    open_ = true;
    openName_ = deviceName;
    return TResult::Success();
}

void TMidiInput::Close() {
    if (!open_ || !impl_->In) return;
    try {
        impl_->In->closePort();
        impl_->In->cancelCallback();
    } catch (const std::exception&) {
        RecordError(151);
    }
    // These are cleared even when closing threw, so a later Open starts from a closed state.
    open_ = false;
    openName_.clear();
}

void TMidiInput::Deliver(const unsigned char* bytes, size_t size) {
    if (!bytes || size == 0) return;
    TMidiMessage m;
    m.Status = bytes[0];
    m.Data1 = size > 1 ? bytes[1] : 0;
    m.Data2 = size > 2 ? bytes[2] : 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // At kMaxQueued the oldest message is dropped, so the queue keeps the most recent ones;
        // erasing the front shifts the vector, a cost paid only while it is full.
        if (queue_.size() >= kMaxQueued) queue_.erase(queue_.begin());
        queue_.push_back(m);
    }
    // Arrived runs after the lock is released, so a handler may call Drain without deadlocking on
    // the non-recursive mutex.
    if (Arrived) Arrived();
}

size_t TMidiInput::Drain(std::vector<TMidiMessage>& out) {
    std::lock_guard<std::mutex> guard(lock_);
    const size_t n = queue_.size();
    // Appends rather than replaces, so out may already hold the caller's messages; the return
    // value counts only this call's messages.
    out.insert(out.end(), queue_.begin(), queue_.end());
    queue_.clear();
    return n;
}

} // namespace corva
