// Files: bounded buffered reading, change detection for lazily loaded frames, atomic replacement.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "core/Result.h"

namespace corva {

// What identifies one version of a file: lazy loads compare it to notice a changed file.
struct TFileIdentity {
    uint64_t Device = 0, Inode = 0;
    int64_t Size = -1;
    int64_t MTimeNs = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// Identity of the file at path now; Size -1 when it cannot be read.
TFileIdentity IdentityOf(const std::string& path);

// A file opened for reading with a buffer; every read is checked against the file's size. It may
// also stand for bytes already in memory, so that readers parse a file and a block of bytes alike.
class TReadFile {
public:
    TReadFile() = default;
    ~TReadFile();
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;

    TResult Open(const std::string& path);
    // Reads from the bytes instead of a file; name is what errors report.
    void OpenBytes(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name);
    void Close();
    bool IsOpen() const { return fd_ >= 0 || bytes_ != nullptr; }
    const std::string& Path() const { return path_; }
    int64_t Size() const { return size_; }
    const TFileIdentity& Identity() const { return identity_; }
    // The bytes read from, when not a file.
    const std::shared_ptr<const std::vector<uint8_t>>& Bytes() const { return bytes_; }

    // Reads exactly n bytes at offset; false (and an error in *why) when the file ends before.
    bool ReadAt(int64_t offset, void* dest, size_t n, TResult* why = nullptr);

private:
    int fd_ = -1;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::string path_;
    int64_t size_ = 0;
    TFileIdentity identity_;
    std::vector<uint8_t> buffer_;
    int64_t bufferStart_ = 0;
    size_t bufferLength_ = 0;
};

// Writes a file next to its target and renames it over the target on Commit, so that a failure
// leaves the old file intact. Without Commit the temporary file is removed. A replaced file keeps
// its permissions; the folder is synced after the rename, so the new file survives a power loss.
// A symbolic link at the target is replaced by the file (framelists, shows); a caller that keeps
// links (the settings file) opens the file the link leads to instead.
// OpenBytes writes to memory instead (Commit then only reports), for callers that want the bytes.
class TAtomicFile {
public:
    TAtomicFile() = default;
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    TResult Open(const std::string& target);
    void OpenBytes(const std::string& name);
    // What was written to memory since OpenBytes; empty for a file.
    std::vector<uint8_t> TakeBytes() { return memory_ ? std::move(buffer_) : std::vector<uint8_t>{}; }
    void Write(const void* data, size_t n);
    void WriteU8(uint8_t v) { Write(&v, 1); }
    void WriteU16(uint16_t v);
    void WriteI16(int16_t v) { WriteU16(static_cast<uint16_t>(v)); }
    void WriteU32(uint32_t v);
    void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
    void WriteU16BE(uint16_t v);
    void WriteI16BE(int16_t v) { WriteU16BE(static_cast<uint16_t>(v)); }
    void WriteZeros(size_t n);
    int64_t Position() const { return written_; }
    // Replaces n bytes already written at offset (a count known only at the end).
    void WriteAt(int64_t offset, const void* data, size_t n);
    // Flushes, syncs and renames; reports any write failure met on the way.
    TResult Commit();

private:
    void Flush();
    int fd_ = -1;
    std::string target_, temp_;
    std::vector<uint8_t> buffer_;
    int64_t written_ = 0;
    int error_ = 0;
    bool memory_ = false;
};

// Little-endian reads from a byte span (callers check the length first).
inline uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t LoadI16(const uint8_t* p) { return static_cast<int16_t>(LoadU16(p)); }
inline uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }
inline uint16_t LoadU16BE(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline int16_t LoadI16BE(const uint8_t* p) { return static_cast<int16_t>(LoadU16BE(p)); }

// Upper-cases ASCII letters.
std::string UpperAscii(std::string s);

} // namespace corva
