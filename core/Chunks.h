// Chunk streams: the container of show files, editor documents, undo files and scene copies.
//
// A stream is a sequence of chunks, each a 16-byte header of four little-endian 32-bit words
// (0, tag, payload length, 1) followed by the payload; there is no file header. Streams are
// built and read in memory; files are read whole and written atomically.
//
// Readers trust no length: a header whose length runs past the end of the data ends the reading,
// and payload reads never leave their chunk. Not shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Result.h"

namespace corva {

// Builds a chunk stream in memory.
class TChunkWriter {
public:
    // Writes a header with a known payload length.
    void WriteHeader(int32_t tag, uint32_t length);
    // Starts a chunk whose length is patched by EndChunk (chunks do not nest).
    void BeginChunk(int32_t tag);
    void EndChunk();

    void WriteU8(uint8_t v) { Data.push_back(v); }
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
    void WriteI64(int64_t v);
    void WriteF32(float v);
    void WriteF64(double v);
    void WriteBytes(const void* p, size_t n);
    void WriteZeros(size_t n) { Data.insert(Data.end(), n, 0); }

    // Replaces the file atomically with the stream.
    TResult SaveToFile(const std::string& path) const;

    std::vector<uint8_t> Data;

private:
    size_t open_ = SIZE_MAX;
};

// The payload of one chunk: bounded little-endian reads. A read past the payload fails and
// leaves the value untouched; Failed() tells afterwards.
class TChunkPayload {
public:
    TChunkPayload() = default;
    TChunkPayload(const uint8_t* p, uint32_t size, int64_t offset) : p_(p), size_(size), offset_(offset) {}

    uint32_t Size() const { return size_; }
    uint32_t Remaining() const { return size_ - pos_; }
    uint32_t Position() const { return pos_; }
    // Offset of the payload's next byte in the whole stream (for error messages).
    int64_t StreamOffset() const { return offset_ + pos_; }
    bool Failed() const { return failed_; }

    bool ReadU8(uint8_t& v);
    bool ReadU16(uint16_t& v);
    bool ReadU32(uint32_t& v);
    bool ReadI32(int32_t& v);
    bool ReadI64(int64_t& v);
    bool ReadF32(float& v);
    bool ReadF64(double& v);
    bool ReadBytes(void* dest, size_t n);
    bool Skip(uint32_t n);
    // Bytes up to (not including) a zero within the payload; false when there is no zero.
    bool ReadZString(std::string& s);
    const uint8_t* Data() const { return p_; }

private:
    bool Take(size_t n, const uint8_t*& at);
    const uint8_t* p_ = nullptr;
    uint32_t size_ = 0, pos_ = 0;
    int64_t offset_ = 0;
    bool failed_ = false;
};

// Reads a chunk stream held in memory.
class TChunkReader {
public:
    TChunkReader() = default;
    explicit TChunkReader(std::vector<uint8_t> data, std::string name = {})
        : data_(std::move(data)), name_(std::move(name)) {}

    // Reads a whole file; a failed read leaves the reader empty.
    TResult LoadFile(const std::string& path);

    // Reads the next header: its tag, or 0 when the data ends before a whole header or the
    // header's length runs past the end (Truncated() then tells). The payload follows in Payload().
    int32_t ReadHeader();
    // The payload of the chunk read last; reading it does not move the stream, which continues
    // after the chunk at the next ReadHeader.
    TChunkPayload& Payload() { return payload_; }
    int32_t Tag() const { return tag_; }
    uint32_t Length() const { return length_; }
    // Offset of the header read last.
    int64_t HeaderOffset() const { return headerOffset_; }
    int64_t Position() const { return static_cast<int64_t>(pos_); }
    int64_t Size() const { return static_cast<int64_t>(data_.size()); }
    bool AtEnd() const { return pos_ >= data_.size(); }
    bool Truncated() const { return truncated_; }
    const std::string& Name() const { return name_; }
    const std::vector<uint8_t>& Bytes() const { return data_; }
    // Puts the chunk read last back, so that the next ReadHeader returns it again.
    void Unread();

private:
    std::vector<uint8_t> data_;
    std::string name_;
    size_t pos_ = 0;
    int32_t tag_ = 0;
    uint32_t length_ = 0;
    int64_t headerOffset_ = 0;
    bool truncated_ = false;
    TChunkPayload payload_;
};

} // namespace corva
