// Framelists and the lazy-loading index of their files.
//
// A framelist owns its frames. Loading a file reads only the frame headers; each frame's points
// are read the first time the frame is used, by whichever thread needs it first. The file is
// checked on every such load: a file that changed or vanished since its index was built gives a
// failed load, never points from another file.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/FileIO.h"
#include "core/Frame.h"
#include "core/Result.h"

namespace corva {

class TAnim;

// One index entry: where a frame lies in the file.
struct TFrameInfos {
    bool Done = false;
    int32_t Offset = 0; // record number (native formats) or byte offset (ILDA) of the point data
    int32_t Count = 0;  // point records in the file; after loading plus the points the loader added
    TFrameObj* Frame = nullptr;
    int32_t Format = 0;
    int32_t Index = 0;
    bool HasColors = false;
    int32_t ColorOffset = 0;
    int32_t Extra = 0; // format-specific (ILDA: index of the palette in force)
    bool RepeatRuns = false; // ILDA: identical neighbouring records are one point's repeats
};

// Fills entry.Frame from the file (already cleared and marked loaded); sets inserted to the
// number of points added beyond the records read.
using TFrameLoader = std::function<TResult(TReadFile& file, TFrameInfos& entry, int32_t& inserted)>;

class TFrameInfo {
public:
    explicit TFrameInfo(int32_t n = 0) : Items(static_cast<size_t>(n)) {}
    TFrameInfo(const TFrameInfo&) = delete;
    TFrameInfo& operator=(const TFrameInfo&) = delete;

    TFrameInfos& AddEntry();
    void SetOffset(int32_t i, int32_t v) { Items.at(size_t(i)).Offset = v; }
    void SetCount(int32_t i, int32_t v) { Items.at(size_t(i)).Count = v; }
    void SetFormat(int32_t i, int32_t v) { Items.at(size_t(i)).Format = v; }
    void SetHasColors(int32_t i, bool v) { Items.at(size_t(i)).HasColors = v; }
    void SetColorOffset(int32_t i, int32_t v) { Items.at(size_t(i)).ColorOffset = v; }
    int32_t Size() const { return static_cast<int32_t>(Items.size()); }

    // Loads entry i once; none when i is out of range or the load failed (the failure is kept in
    // LastError and the frame stays empty).
    TFrameObj* LoadEntry(int32_t i);

    std::vector<TFrameInfos> Items;
    TFrameLoader Loader;
    std::string FileName;
    TFileIdentity Identity; // the file as it was when the index was built
    // Set when the framelist was read from bytes in memory: frames load from them, not the file.
    std::shared_ptr<const std::vector<uint8_t>> Bytes;
    TResult LastError;
    // Opens made by lazy loads (the file stays open between loads while it is unchanged).
    int64_t Opens = 0;

private:
    std::mutex mutex_;
    TReadFile file_;
};

// Which reader/writer a file name selects: the first of ".FLX", ".FLC", ".FLM", ".FLA", ".ILD"
// found anywhere in the upper-cased name.
enum class TFramelistFormat { None, FLX, FLC, FLM, FLA, ILD };
TFramelistFormat FormatFromName(const std::string& name);
const char* FormatName(TFramelistFormat f);

class TAnim {
public:
    TAnim() = default;
    virtual ~TAnim();
    TAnim(const TAnim&) = delete;
    TAnim& operator=(const TAnim&) = delete;

    virtual TFrameObj* GetFrame(int32_t index);
    virtual void Clear();

    TFrameObj* AddFrame();
    int32_t GetFrameCount() const { return static_cast<int32_t>(Frames.size()); }
    void ReplaceFrame(int32_t index, std::unique_ptr<TFrameObj> frame);
    void DeleteFrame(int32_t index);
    void RemoveFrame(TFrameObj* frame);
    // Moves a frame in at index (0..count); the frame becomes owned by this framelist.
    void InsertFrame(int32_t index, std::unique_ptr<TFrameObj> frame);

    // Reads the index of the file (no points); the format comes from the name.
    TResult LoadFromFile(const std::string& fileName);
    // The same from a file's bytes already in memory; fileName gives the format and FileName.
    TResult LoadFromBytes(std::vector<uint8_t> bytes, const std::string& fileName);
    // Writes every frame; a name without a known extension gets ".fla".
    TResult SaveToFile(const std::string& fileName);
    // The bytes SaveToFile would write under that name, into out.
    TResult SaveToBytes(const std::string& fileName, std::vector<uint8_t>& out);

    std::vector<std::unique_ptr<TFrameObj>> Frames;
    std::string FileName;
    std::unique_ptr<TFrameInfo> FrameInfo;
    bool HasColorTable = false;
    // ILDA writer options (used when saving .ild).
    int IldaFormat = 0; // 0, 1, 4 or 5

    // Makes every frame present in memory (before writing over its own file).
    TResult LoadAll();
};

// Native 11-byte (.FLX, .FLC, .FLA) and 32-bit (.FLM) files. The overloads on an open source
// or an opened writer are what the file versions run; fileName names the framelist.
TResult LoadNative(TAnim& anim, const std::string& fileName, TFramelistFormat format);
TResult LoadNative(TAnim& anim, TReadFile& file, const std::string& fileName, TFramelistFormat format);
TResult SaveNative(TAnim& anim, const std::string& fileName, TFramelistFormat format);
TResult SaveNative(TAnim& anim, TAtomicFile& out, const std::string& fileName, TFramelistFormat format);

// ILDA exchange files.
TResult LoadIlda(TAnim& anim, const std::string& fileName);
TResult LoadIlda(TAnim& anim, TReadFile& file, const std::string& fileName);
TResult SaveIlda(TAnim& anim, const std::string& fileName);
TResult SaveIlda(TAnim& anim, TAtomicFile& out, const std::string& fileName);

// File units of the 11-byte formats.
int32_t CoordToFile11(float v);
int32_t FileToCoord11(int32_t file);
// File units of the 32-bit format (millionths of the full range).
int32_t CoordToFileM(float v);
int32_t FileToCoordM(int32_t file);

} // namespace corva
