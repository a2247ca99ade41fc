/*
 * Lazy loading of framelist frames and the editing and file operations on a framelist. LoadEntry
 * reads one frame's points on demand, under the index's mutex. It checks that the file still
 * matches the identity recorded when the index was built, or it reads from bytes held in memory.
 * TAnim owns its frames as unique pointers: GetFrame triggers the lazy load, and the insert and
 * replace calls re-point each frame's Owner. Loading and saving pick a reader or writer from the
 * file name. Saving first runs LoadAll, so frames still waiting in the old file are read before it
 * can be overwritten.
 */
#include "core/Anim.h"

#include <algorithm>

namespace corva {

TFrameInfos& TFrameInfo::AddEntry() {
    Items.emplace_back();
    // Index records the entry's position in Items, taken from the size just after the push.
    Items.back().Index = static_cast<int32_t>(Items.size()) - 1;
    return Items.back();
}

TFrameObj* TFrameInfo::LoadEntry(int32_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The whole load runs under the lock. A second thread asking for the same frame waits here and
    // then finds Done set.
    if (i < 0 || i >= Size()) return nullptr;
    TFrameInfos& e = Items[size_t(i)];
    // Done is set before the read is attempted, so a failed load is never retried. Later calls
    // return nullptr because the frame never became loaded.
    if (e.Done) return e.Frame && e.Frame->IsLoaded() ? e.Frame : nullptr;
    // Without a frame or a loader the entry is not marked Done, so a later call can still load it.
    if (!e.Frame || !Loader) return nullptr;
    e.Done = true;

    // Bytes in memory are opened once, with no identity check. For a real file, a changed identity
    // closes the handle and fails. Otherwise the file is reopened only when it is closed or the
    // open handle belongs to a different identity, and each such reopen is counted in Opens.
    if (Bytes) {
        if (!file_.IsOpen()) file_.OpenBytes(Bytes, FileName);
    } else if (TFileIdentity now = IdentityOf(FileName); !(now == Identity)) {
        // The file must still be the one the index was built from.
        file_.Close();
        // A negative size in the new identity is reported as a vanished file.
        LastError = TResult::Fail(FileName, e.Offset, now.Size < 0 ? "the file has vanished" : "the file has changed since it was opened");
        return nullptr;
    } else if (!file_.IsOpen() || !(file_.Identity() == Identity)) {
        ++Opens;
        TResult r = file_.Open(FileName);
        if (!r) {
            LastError = r;
            return nullptr;
        }
    }

    // Points go into a scratch frame first, so that a reader on another thread never sees a
    // half-filled frame, and the add operations do not ask for this load again.
    TFrameObj scratch;
    // The loader works on a copy of the entry that points at the scratch frame. Of its results,
    // only the points, the point count and the inserted count are carried back.
    TFrameInfos work = e;
    work.Frame = &scratch;
    int32_t inserted = 0;
    TResult r = Loader(file_, work, inserted);
    if (!r) {
        LastError = r;
        return nullptr;
    }
    // For example, an entry of 100 records where the loader adds 4 points ends with Count 104.
    if (inserted > 0) e.Count += inserted;
    e.Frame->Points.swap(scratch.Points);
    e.Frame->Count = scratch.Count;
    // Loaded is stored last, with release order. A thread that reads it as true with acquire order
    // also sees the swapped points and Count.
    e.Frame->Loaded.store(true, std::memory_order_release);
    return e.Frame;
}

TFramelistFormat FormatFromName(const std::string& name) {
    const std::string up = UpperAscii(name);
    struct Candidate {
        const char* ext;
        TFramelistFormat f;
    };
    // The first extension in this list that appears anywhere in the name decides the format,
    // whatever its position in the name. So "show.ild.flc" is FLC, because ".FLC" is checked
    // before ".ILD".
    static const Candidate order[] = {{".FLX", TFramelistFormat::FLX},
                                      {".FLC", TFramelistFormat::FLC},
                                      {".FLM", TFramelistFormat::FLM},
                                      {".FLA", TFramelistFormat::FLA},
                                      {".ILD", TFramelistFormat::ILD}};
    for (const auto& c : order)
        if (up.find(c.ext) != std::string::npos) return c.f;
    return TFramelistFormat::None;
}

const char* FormatName(TFramelistFormat f) {
    switch (f) {
    case TFramelistFormat::FLX: return "flx";
    case TFramelistFormat::FLC: return "flc";
    case TFramelistFormat::FLM: return "flm";
    case TFramelistFormat::FLA: return "fla";
    case TFramelistFormat::ILD: return "ild";
    case TFramelistFormat::None: break;
    }
    return "unknown";
}

TAnim::~TAnim() { Frames.clear(); }

// Returns nullptr for an index outside 0..count-1. Otherwise the frame is made present before it
// is returned.
TFrameObj* TAnim::GetFrame(int32_t index) {
    if (index < 0 || index >= GetFrameCount()) return nullptr;
    TFrameObj* f = Frames[size_t(index)].get();
    f->EnsureLoaded();
    return f;
}

void TAnim::Clear() { Frames.clear(); }

TFrameObj* TAnim::AddFrame() {
    Frames.push_back(std::make_unique<TFrameObj>(this));
    return Frames.back().get();
}

void TAnim::ReplaceFrame(int32_t index, std::unique_ptr<TFrameObj> frame) {
    // A bad index or a null frame is ignored, and the passed frame is then destroyed with its
    // unique_ptr.
    if (index < 0 || index >= GetFrameCount() || !frame) return;
    frame->Owner = this;
    Frames[size_t(index)] = std::move(frame);
}

void TAnim::DeleteFrame(int32_t index) {
    if (index < 0 || index >= GetFrameCount()) return;
    // Erasing destroys the frame, so any raw pointer to it taken from GetFrame or AddFrame dangles
    // afterwards.
    Frames.erase(Frames.begin() + index);
}

void TAnim::RemoveFrame(TFrameObj* frame) {
    auto it = std::find_if(Frames.begin(), Frames.end(), [&](const auto& f) { return f.get() == frame; });
    if (it != Frames.end()) Frames.erase(it);
}

void TAnim::InsertFrame(int32_t index, std::unique_ptr<TFrameObj> frame) {
    if (!frame) return;
    // For example, an index of -3 inserts at the front, and one past the count appends.
    index = std::clamp(index, 0, GetFrameCount());
    frame->Owner = this;
    Frames.insert(Frames.begin() + index, std::move(frame));
}

TResult TAnim::LoadAll() {
    for (auto& f : Frames) {
        if (!f->EnsureLoaded()) {
            // The loader's recorded error is more specific than the generic message, so it is
            // preferred when one was kept.
            if (f->FrameInfo && !f->FrameInfo->LastError.Ok) return f->FrameInfo->LastError;
            return TResult::Fail(FileName, -1, "a frame could not be loaded");
        }
    }
    return TResult::Success();
}

TResult TAnim::LoadFromFile(const std::string& fileName) {
    TFramelistFormat f = FormatFromName(fileName);
    switch (f) {
    case TFramelistFormat::None:
        return TResult::Fail(fileName, -1, "unknown framelist format (expected .flx, .flc, .fla, .flm or .ild)");
    case TFramelistFormat::ILD:
        return LoadIlda(*this, fileName);
    default:
        return LoadNative(*this, fileName, f);
    }
}

TResult TAnim::LoadFromBytes(std::vector<uint8_t> bytes, const std::string& fileName) {
    TFramelistFormat f = FormatFromName(fileName);
    if (f == TFramelistFormat::None)
        return TResult::Fail(fileName, -1, "unknown framelist format (expected .flx, .flc, .fla, .flm or .ild)");
    TReadFile source;
    source.OpenBytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), fileName);
    // The bytes are moved into a shared buffer that the source reads from.
    return f == TFramelistFormat::ILD ? LoadIlda(*this, source, fileName) : LoadNative(*this, source, fileName, f);
}

TResult TAnim::SaveToBytes(const std::string& fileName, std::vector<uint8_t>& out) {
    out.clear();
    TFramelistFormat f = FormatFromName(fileName);
    // An unknown extension writes FLA bytes, but unlike SaveToFile the name itself is not changed.
    if (f == TFramelistFormat::None) f = TFramelistFormat::FLA;
    TResult loaded = LoadAll();
    if (!loaded) return loaded;
    TAtomicFile sink;
    sink.OpenBytes(fileName);
    TResult r = f == TFramelistFormat::ILD ? SaveIlda(*this, sink, fileName) : SaveNative(*this, sink, fileName, f);
    if (r) out = sink.TakeBytes();
    return r;
}

TResult TAnim::SaveToFile(const std::string& fileName) {
    std::string name = fileName;
    TFramelistFormat f = FormatFromName(name);
    if (f == TFramelistFormat::None) {
        name += ".fla";
        f = TFramelistFormat::FLA;
    }
    // Frames still in the old file are read before anything is written.
    TResult loaded = LoadAll();
    if (!loaded) return loaded;
    // FileName takes the new name before the write, so it changes even when the write then fails.
    FileName = name;
    if (f == TFramelistFormat::ILD) return SaveIlda(*this, name);
    return SaveNative(*this, name, f);
}

} // namespace corva
