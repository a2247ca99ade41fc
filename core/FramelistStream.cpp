/*
 * Streams frames into a framelist file through an atomic output file. Open picks the format from
 * the name, records the ILDA options and writes zeroed room for the counts in front. Put encodes
 * each frame into a reused buffer, appends it and counts it; for ILDA it also records where each
 * frame header landed. Commit writes the final count into the reserved room or into each recorded
 * header, adds the ILDA closing header and commits. Calls run Open, any number of Puts, then
 * Commit.
 */
#include "core/FramelistStream.h"

#include "core/FrameEncoding.h"
#include "core/Ilda.h"
#include "core/Settings.h"

namespace corva {

namespace {

// Formats whose header is 11 bytes beginning with a little-endian 16-bit count; FLA has two such
// headers.
bool ElevenByte(TFramelistFormat f) {
    return f == TFramelistFormat::FLX || f == TFramelistFormat::FLC || f == TFramelistFormat::FLA;
}

// Only the low 16 bits of v are kept, high byte first.
void PutBE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Limit of the 16-bit counts of the eleven-byte and ILDA formats; FLM's 32-bit count has no limit
// here.
constexpr int32_t kMaxFrames16 = 65535;

std::string FrameText(int32_t i) { return "frame " + std::to_string(i) + ": "; }

} // namespace

bool TFramelistStream::Streams(const std::string& file) {
    // Editor documents (.FRA) are written whole by the editor library.
    const std::string up = UpperAscii(file);
    // The upper-cased name's last four characters are compared, so "show.fra" and "SHOW.FRA" both
    // give false; a name shorter than four characters streams.
    return !(up.size() >= 4 && up.compare(up.size() - 4, 4, ".FRA") == 0);
}

TResult TFramelistStream::Open(const std::string& file, int ildaFormat, bool colorTables) {
    name_ = file;
    format_ = FormatFromName(name_);
    // A name whose extension names no format is extended, e.g. "show" becomes "show.fla", so
    // failures and FileName() report the file actually written.
    if (format_ == TFramelistFormat::None) {
        name_ += ".fla";
        format_ = TFramelistFormat::FLA;
    }
    ilda_ = ildaFormat;
    // True-colour ILDA records carry their own colours, so tables are kept only for the palette
    // formats.
    colorTables_ = colorTables && !IsIldaTrueColor(ildaFormat);
    keepColor_ = Settings().keepcolor;
    frames_ = 0;
    headers_.clear();
    failed_ = TResult::Success();
    // Checked before out_ is opened, and stored in failed_ so every later Put and Commit returns
    // it.
    if (format_ == TFramelistFormat::ILD && ilda_ != 0 && ilda_ != 1 && ilda_ != 4 && ilda_ != 5)
        return failed_ = TResult::Fail(name_, -1,
                                       "ILDA format " + std::to_string(ilda_) + " cannot be written (0, 1, 4 or 5)");
    TResult r = out_.Open(name_);
    if (!r) return failed_ = r;
    // The counts in front are written by Commit.
    if (ElevenByte(format_)) {
        // FLA reserves two eleven-byte headers, FLX and FLC one each.
        for (int h = 0; h < (format_ == TFramelistFormat::FLA ? 2 : 1); ++h)
            out_.WriteZeros(11);
    } else if (format_ == TFramelistFormat::FLM) {
        out_.WriteZeros(4);
    }
    return r;
}

TResult TFramelistStream::Fail(int64_t offset, const std::string& what) {
    // The message gets the index of the frame being written, e.g. "frame 3: ...".
    return failed_ = TResult::Fail(name_, offset, FrameText(frames_) + what);
}

TResult TFramelistStream::Put(const TFrameObj& f) {
    if (!failed_) return failed_;
    // With 65535 frames already written the 16-bit count is full, so the 65536th frame fails
    // before it is encoded.
    if ((ElevenByte(format_) || format_ == TFramelistFormat::ILD) && frames_ >= kMaxFrames16)
        return Fail(out_.Position(), "this format holds at most 65535 frames");
    TResult r = format_ == TFramelistFormat::ILD ? PutIlda(f) : PutNative(f);
    // Only frames that were written are counted, so frames_ is the count Commit writes.
    if (r) ++frames_;
    return r;
}

TResult TFramelistStream::PutNative(const TFrameObj& f) {
    scratch_.clear();
    const std::string why = EncodeNativeFrame(f, format_, keepColor_, scratch_);
    // A non-empty string is the encoder's reason for refusing the frame; none of its bytes reach
    // the file.
    if (!why.empty()) return Fail(out_.Position(), why);
    out_.Write(scratch_.data(), scratch_.size());
    return TResult::Success();
}

TResult TFramelistStream::PutIlda(const TFrameObj& f) {
    scratch_.clear();
    size_t header = 0;
    // The total count is not known yet: Commit writes it into every header.
    const std::string why = EncodeIldaFrame(f, ilda_, colorTables_, name_, frames_, 0, scratch_, &header);
    if (!why.empty()) return Fail(out_.Position(), why);
    // header is an offset inside scratch_; adding the file position gives the header's place in
    // the file, which Commit patches at +28.
    headers_.push_back(out_.Position() + int64_t(header));
    out_.Write(scratch_.data(), scratch_.size());
    return TResult::Success();
}

TResult TFramelistStream::Commit() {
    // A failure in Open or any Put returns here, before out_.Commit.
    if (!failed_) return failed_;
    const auto count = uint32_t(frames_);
    if (ElevenByte(format_)) {
        // Little-endian: 300 frames gives {44, 1}.
        const uint8_t c[2] = {uint8_t(count), uint8_t(count >> 8)};
        for (int h = 0; h < (format_ == TFramelistFormat::FLA ? 2 : 1); ++h)
            out_.WriteAt(11 * h, c, 2);
    } else if (format_ == TFramelistFormat::FLM) {
        const uint8_t c[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
        out_.WriteAt(0, c, 4);
    } else if (format_ == TFramelistFormat::ILD) {
        uint8_t c[2];
        // ILDA counts are big-endian: 300 frames gives {1, 44}.
        PutBE16(c, count);
        for (int64_t at : headers_)
            out_.WriteAt(at + 28, c, 2);
        scratch_.clear();
        // The closing header carries the same total count and no records.
        EncodeIldaEnd(ilda_, name_, frames_, scratch_);
        out_.Write(scratch_.data(), scratch_.size());
    }
    return out_.Commit();
}

} // namespace corva
