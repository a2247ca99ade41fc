/*
 * Writes chunk streams into a growing byte vector and reads them back from one in-memory buffer.
 * TChunkWriter appends headers and little-endian values to Data; BeginChunk and EndChunk let a
 * payload of unknown size be written first and its length patched afterwards. TChunkReader walks
 * the headers with ReadHeader, checks each length against the bytes left, and hands out a
 * TChunkPayload that points into its own buffer. Every payload read goes through Take, which
 * refuses to cross the chunk's end and marks the payload failed. A payload holds a raw pointer, so
 * it is usable only while the reader's data is unchanged.
 */
#include "core/Chunks.h"

#include <cstring>

#include "core/FileIO.h"

namespace corva {

namespace {

// The low `bytes` bytes of v, least significant first.
void StoreLE(uint8_t* at, uint64_t v, int bytes) {
    // Example: v 0x0102 with bytes 2 stores 02 01.
    for (int i = 0; i < bytes; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

} // namespace

void TChunkWriter::WriteHeader(int32_t tag, uint32_t length) {
    // One append for the whole header: a show writes thousands of small chunks.
    uint8_t h[16] = {};
    // Word 0 stays zero, the tag goes at byte 4 and the length at byte 8, and byte 12 makes word 3
    // read 1. Example: tag 7, length 3 gives 00000000 07000000 03000000 01000000.
    StoreLE(h + 4, static_cast<uint32_t>(tag), 4);
    StoreLE(h + 8, length, 4);
    h[12] = 1;
    Data.insert(Data.end(), h, h + sizeof h);
}

void TChunkWriter::BeginChunk(int32_t tag) {
    WriteHeader(tag, 0);
    // open_ marks where the payload starts; the header's length word sits 8 bytes before it.
    open_ = Data.size();
}

void TChunkWriter::EndChunk() {
    // Without an open chunk this does nothing; resetting open_ afterwards makes a second call do
    // nothing as well.
    if (open_ == SIZE_MAX) return;
    // The length covers everything appended since BeginChunk, so the payload must be written
    // between the two calls.
    const auto length = static_cast<uint32_t>(Data.size() - open_);
    for (int i = 0; i < 4; ++i)
        Data[open_ - 8 + size_t(i)] = uint8_t(length >> (8 * i));
    open_ = SIZE_MAX;
}

void TChunkWriter::WriteU16(uint16_t v) {
    uint8_t b[2];
    StoreLE(b, v, 2);
    Data.insert(Data.end(), b, b + 2);
}

void TChunkWriter::WriteU32(uint32_t v) {
    uint8_t b[4];
    StoreLE(b, v, 4);
    Data.insert(Data.end(), b, b + 4);
}

void TChunkWriter::WriteI64(int64_t v) {
    uint8_t b[8];
    StoreLE(b, static_cast<uint64_t>(v), 8);
    Data.insert(Data.end(), b, b + 8);
}

void TChunkWriter::WriteF32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    WriteU32(u);
}

void TChunkWriter::WriteF64(double v) {
    int64_t u;
    std::memcpy(&u, &v, 8);
    WriteI64(u);
}

void TChunkWriter::WriteBytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    Data.insert(Data.end(), b, b + n);
}

// The whole stream goes out in one Write; a failed Open returns before anything is written, and
// write errors surface from Commit.
TResult TChunkWriter::SaveToFile(const std::string& path) const {
    TAtomicFile f;
    TResult r = f.Open(path);
    if (!r) return r;
    f.Write(Data.data(), Data.size());
    return f.Commit();
}

bool TChunkPayload::Take(size_t n, const uint8_t*& at) {
    // Written as n > size_ - pos_ so that a huge n cannot overflow; pos_ never exceeds size_.
    // Example: size 10, pos 8, n 4 fails and pos_ stays 8.
    if (n > size_ - pos_) {
        failed_ = true;
        return false;
    }
    at = p_ + pos_;
    pos_ += static_cast<uint32_t>(n);
    return true;
}

bool TChunkPayload::ReadU8(uint8_t& v) {
    const uint8_t* at;
    if (!Take(1, at)) return false;
    v = *at;
    return true;
}

bool TChunkPayload::ReadU16(uint16_t& v) {
    const uint8_t* at;
    if (!Take(2, at)) return false;
    v = LoadU16(at);
    return true;
}

bool TChunkPayload::ReadU32(uint32_t& v) {
    const uint8_t* at;
    if (!Take(4, at)) return false;
    v = LoadU32(at);
    return true;
}

bool TChunkPayload::ReadI32(int32_t& v) {
    uint32_t u;
    if (!ReadU32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
}

bool TChunkPayload::ReadI64(int64_t& v) {
    const uint8_t* at;
    if (!Take(8, at)) return false;
    // Low word first: bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
    v = static_cast<int64_t>(uint64_t(LoadU32(at)) | (uint64_t(LoadU32(at + 4)) << 32));
    return true;
}

bool TChunkPayload::ReadF32(float& v) {
    uint32_t u;
    if (!ReadU32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
}

bool TChunkPayload::ReadF64(double& v) {
    int64_t u;
    if (!ReadI64(u)) return false;
    std::memcpy(&v, &u, 8);
    return true;
}

bool TChunkPayload::ReadBytes(void* dest, size_t n) {
    const uint8_t* at;
    if (!Take(n, at)) return false;
    if (n) std::memcpy(dest, at, n);
    return true;
}

bool TChunkPayload::Skip(uint32_t n) {
    const uint8_t* at;
    return Take(n, at);
}

bool TChunkPayload::ReadZString(std::string& s) {
    // The search covers only the payload's unread bytes, so a string never runs into the next
    // chunk.
    const void* z = std::memchr(p_ + pos_, 0, size_ - pos_);
    if (!z) {
        failed_ = true;
        return false;
    }
    const auto n = static_cast<size_t>(static_cast<const uint8_t*>(z) - (p_ + pos_));
    s.assign(reinterpret_cast<const char*>(p_ + pos_), n);
    // Also steps over the zero: reading "ab" followed by a zero advances 3 bytes.
    pos_ += static_cast<uint32_t>(n + 1);
    return true;
}

TResult TChunkReader::LoadFile(const std::string& path) {
    // Cleared first, so every failure below leaves the reader empty at position 0.
    data_.clear();
    pos_ = 0;
    name_ = path;
    TReadFile f;
    TResult r = f.Open(path);
    if (!r) return r;
    // Files over 2 GiB are refused before the buffer is allocated.
    if (f.Size() > int64_t(1) << 31) return TResult::Fail(path, 0, "the file is too large for a chunk file");
    std::vector<uint8_t> bytes(static_cast<size_t>(f.Size()));
    if (!bytes.empty() && !f.ReadAt(0, bytes.data(), bytes.size(), &r)) return r;
    data_ = std::move(bytes);
    return TResult::Success();
}

int32_t TChunkReader::ReadHeader() {
    // Reset first, so a failed read leaves Tag() 0 and an empty payload.
    tag_ = 0;
    length_ = 0;
    payload_ = TChunkPayload();
    headerOffset_ = static_cast<int64_t>(pos_);
    // A tail shorter than a header ends the reading without setting Truncated().
    if (data_.size() - pos_ < 16 || pos_ > data_.size()) {
        pos_ = data_.size();
        return 0;
    }
    const uint8_t* h = data_.data() + pos_;
    const int32_t tag = LoadI32(h + 4);
    const uint32_t length = LoadU32(h + 8);
    // Compared with the bytes after the header, so a length near 0xFFFFFFFF cannot wrap a sum.
    // Example: 40 bytes at pos 0 with length 30 fails, since 30 > 24.
    if (length > data_.size() - pos_ - 16) {
        truncated_ = true;
        pos_ = data_.size();
        return 0;
    }
    tag_ = tag;
    length_ = length;
    // The payload's base offset lets StreamOffset report positions in the whole stream.
    payload_ = TChunkPayload(h + 16, length, headerOffset_ + 16);
    pos_ += 16 + size_t(length);
    return tag;
}

void TChunkReader::Unread() {
    // Only the last header read can be put back; afterwards tag_ is 0, so a second Unread does
    // nothing.
    if (tag_ == 0) return;
    pos_ = static_cast<size_t>(headerOffset_);
    tag_ = 0;
}

} // namespace corva
