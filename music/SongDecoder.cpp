/*
 * Wraps libsndfile for TSongDecoder. Open and OpenMemory both open a handle and pass it to Check,
 * which rejects implausible channel counts and rates, classifies the sample format and records
 * rate, channels and frame count. Songs in memory are read through TMemoryIo, whose callbacks
 * treat the decoder's memory fields as a file. Reads and seeks clamp their arguments and turn
 * negative results from libsndfile into 0 or false. KnownExtensions lists the major formats
 * libsndfile reports and adds the extensions songs commonly carry.
 */
#include "music/SongDecoder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include <sndfile.h>

namespace corva {

// Virtual I/O callbacks: user is the decoder handed to sf_open_virtual, and its memPos_ serves as
// the file position.
struct TMemoryIo {
    static sf_count_t Length(void* user) { return static_cast<TSongDecoder*>(user)->memSize_; }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
        auto* d = static_cast<TSongDecoder*>(user);
        // Example: memSize_ 1000, memPos_ 200, SEEK_CUR with offset -300 gives -100 and fails with
        // -1 without moving; SEEK_END with offset 0 moves to 1000.
        sf_count_t base = whence == SEEK_CUR ? d->memPos_ : whence == SEEK_END ? d->memSize_ : 0;
        const sf_count_t to = base + offset;
        if (to < 0 || to > d->memSize_) return -1;
        d->memPos_ = to;
        return to;
    }
    static sf_count_t Read(void* ptr, sf_count_t count, void* user) {
        auto* d = static_cast<TSongDecoder*>(user);
        // Copies at most the bytes left, and a negative count reads nothing. Example: size 1000,
        // position 900, count 256 copies 100 bytes; the next read returns 0.
        const sf_count_t n =
            std::clamp<sf_count_t>(d->memSize_ - d->memPos_, 0, std::max<sf_count_t>(count, 0));
        if (n > 0) std::memcpy(ptr, d->memData_ + d->memPos_, size_t(n));
        d->memPos_ += n;
        return n;
    }
    // Writes are refused; the handle is opened for reading only.
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* user) { return static_cast<TSongDecoder*>(user)->memPos_; }
};

TSongDecoder::~TSongDecoder() {
    Close();
}

// Resetting the format fields makes Rate, Channels, Frames and LengthMs read 0 after a close or a
// failed open.
void TSongDecoder::Close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    rate_ = channels_ = 0;
    frames_ = 0;
}

TResult TSongDecoder::Check(const std::string& name) {
    if (!file_) {
        // sf_strerror(nullptr) describes the last failed open, which covers both the file and the
        // memory open.
        const char* why = sf_strerror(nullptr);
        return TResult::Fail(name, 0, std::string("not a readable song: ") + (why ? why : "unknown format"));
    }
    SF_INFO info{};
    sf_command(file_, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    if (info.channels <= 0 || info.channels > MaxChannels || info.samplerate <= 0 ||
        info.samplerate > MaxRate) {
        const std::string what = "unusable format: " + std::to_string(info.channels) + " channels at " +
                                 std::to_string(info.samplerate) + " Hz";
        // The handle is closed before failing, so a rejected song leaves the decoder closed.
        Close();
        return TResult::Fail(name, 0, what);
    }
    // The integer subtypes and the two companded ones are read as integers; any other subtype,
    // such as float, double or a compressed codec, sets floatData_.
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        floatData_ = false;
        break;
    default:
        floatData_ = true;
    }
    rate_ = info.samplerate;
    channels_ = info.channels;
    // Unknown lengths (streams) are reported as the largest count; treat them as unknown.
    frames_ = info.frames >= 0 && info.frames < (int64_t(1) << 47) ? info.frames : 0;
    return TResult::Success();
}

TResult TSongDecoder::Open(const std::string& file) {
    Close();
    SF_INFO info{};
    file_ = sf_open(file.c_str(), SFM_READ, &info);
    if (!file_) {
        const char* why = sf_strerror(nullptr);
        return TResult::Fail(file, 0, std::string("not a readable song: ") + (why ? why : "unknown format"));
    }
    return Check(file);
}

TResult TSongDecoder::OpenMemory(const uint8_t* data, size_t size, const std::string& name) {
    Close();
    memData_ = data;
    memSize_ = int64_t(size);
    memPos_ = 0;
    // The callback table is static and shared by every decoder; each handle finds its own decoder
    // through the this pointer passed as user data.
    static SF_VIRTUAL_IO io{TMemoryIo::Length, TMemoryIo::Seek, TMemoryIo::Read, TMemoryIo::Write,
                            TMemoryIo::Tell};
    SF_INFO info{};
    file_ = sf_open_virtual(&io, SFM_READ, &info, this);
    return Check(name);
}

int64_t TSongDecoder::ReadFloat(float* out, int64_t frames) {
    if (!file_ || frames <= 0) return 0;
    // A negative result from libsndfile is reported as 0 frames, the same as the end of the data.
    return std::max<int64_t>(sf_readf_float(file_, out, frames), 0);
}

int64_t TSongDecoder::ReadShort(int16_t* out, int64_t frames) {
    if (!file_ || frames <= 0) return 0;
    return std::max<int64_t>(sf_readf_short(file_, out, frames), 0);
}

bool TSongDecoder::Seek(int64_t frame) {
    if (!file_) return false;
    // A negative frame is clamped to 0, the song's start.
    return sf_seek(file_, std::max<int64_t>(frame, 0), SEEK_SET) >= 0;
}

std::string TSongDecoder::LastError() const {
    if (!file_) return {};
    return sf_error(file_) == SF_ERR_NO_ERROR ? std::string() : std::string(sf_strerror(file_));
}

std::string TSongDecoder::KnownExtensions() {
    std::set<std::string> names;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO f{};
        f.format = i;
        // Formats without an extension are skipped; the set removes duplicates and keeps the names
        // in sorted order.
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &f, sizeof f) != 0 || !f.extension) continue;
        std::string e = f.extension;
        for (char& c : e)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        names.insert(e);
    }
    // The containers' listed extensions are not the ones songs carry: Ogg Vorbis files are ".ogg",
    // MPEG audio files ".mp3" (read by libsndfile from version 1.1).
    if (names.count("OGA")) names.insert("OGG");
    if (names.count("M1A")) {
        names.insert("MP3");
        names.insert("MP2");
    }
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ";") + n;
    return out;
}

} // namespace corva
