/*
 * Implements POSIX file access for the program's readers and writers. TReadFile serves exact-size
 * reads either from an in-memory byte vector or from a descriptor through a 64 KiB window refilled
 * with pread, and checks each request against the size taken at Open. TAtomicFile buffers writes
 * to a mkstemp file in the target's folder, flushes every 256 KiB and keeps only the first write
 * error. Commit then syncs, renames over the target and syncs the folder. In memory mode the same
 * writes collect in the buffer for TakeBytes.
 */
#include "core/FileIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corva {
namespace {

// Reads of this size or more go straight to the file; smaller ones are served from one window of
// this size.
constexpr size_t kReadBuffer = 64 * 1024;
// Write reaches the file once the buffer holds this much.
constexpr size_t kWriteBuffer = 256 * 1024;

TFileIdentity FromStat(const struct stat& st) {
    TFileIdentity id;
    id.Device = static_cast<uint64_t>(st.st_dev);
    id.Inode = static_cast<uint64_t>(st.st_ino);
    id.Size = static_cast<int64_t>(st.st_size);
    // Nanoseconds since the epoch: 2 s plus 5 ns gives 2000000005, so edits within one second
    // still differ.
    id.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

// "a.ini" gives ".", "/a.ini" gives "/", "/x/y.ini" gives "/x"; used to place the temporary file
// and to sync the folder.
std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

std::string UpperAscii(std::string s) {
    // Only a to z change; other bytes, UTF-8 included, pass through unchanged.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

TFileIdentity IdentityOf(const std::string& path) {
    struct stat st {};
    // A failed stat returns the default identity, whose Size is -1.
    if (::stat(path.c_str(), &st) != 0) return {};
    return FromStat(st);
}

TReadFile::~TReadFile() { Close(); }

void TReadFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    bytes_.reset();
    // A zero length makes the old window cover nothing, so the next small read refills it.
    bufferLength_ = 0;
}

void TReadFile::OpenBytes(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name) {
    Close();
    path_ = name;
    // A null pointer becomes an empty vector, so IsOpen() is still true and every nonzero read
    // fails.
    bytes_ = bytes ? std::move(bytes) : std::make_shared<const std::vector<uint8_t>>();
    identity_ = {};
    identity_.Size = static_cast<int64_t>(bytes_->size());
    size_ = identity_.Size;
}

TResult TReadFile::Open(const std::string& path) {
    Close();
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return TResult::Fail(path, -1, std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    // Only regular files are read, so the size from fstat bounds every request.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return TResult::Fail(path, -1, "not a regular file");
    }
    identity_ = FromStat(st);
    size_ = identity_.Size;
    return TResult::Success();
}

bool TReadFile::ReadAt(int64_t offset, void* dest, size_t n, TResult* why) {
    auto fail = [&](const char* msg) {
        if (why) *why = TResult::Fail(path_, offset, msg);
        return false;
    };
    if (!IsOpen()) return fail("file not open");
    // Checked as n > size_ - offset so the sum cannot overflow. Example: size 100, offset 90, n 20
    // fails before any read.
    if (offset < 0 || offset > size_ || static_cast<int64_t>(n) > size_ - offset)
        return fail("unexpected end of file");
    auto* out = static_cast<uint8_t*>(dest);
    if (bytes_) {
        if (n > 0) std::memcpy(out, bytes_->data() + offset, n);
        return true;
    }
    if (n >= kReadBuffer) { // large reads bypass the buffer
        size_t done = 0;
        while (done < n) {
            // pread keeps no file position, so each retry names its offset; EINTR repeats and 0
            // means the file ended early.
            ssize_t got = ::pread(fd_, out + done, n - done, offset + static_cast<int64_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return fail(got == 0 ? "unexpected end of file" : "read error");
            done += static_cast<size_t>(got);
        }
        return true;
    }
    // Refills when the request is not wholly inside the window. Example: size 100000, offset
    // 90000, n 100 reads min(65536, 10000) = 10000 bytes; a later read at 95000 copies from index
    // 5000.
    if (offset < bufferStart_ || offset + static_cast<int64_t>(n) > bufferStart_ + static_cast<int64_t>(bufferLength_)) {
        buffer_.resize(kReadBuffer);
        size_t want = static_cast<size_t>(std::min<int64_t>(kReadBuffer, size_ - offset));
        size_t done = 0;
        while (done < want) {
            ssize_t got = ::pread(fd_, buffer_.data() + done, want - done, offset + static_cast<int64_t>(done));
            if (got < 0 && errno == EINTR) continue;
            // A short fill stops here; the check below then fails only if the request itself was
            // not covered.
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        bufferStart_ = offset;
        bufferLength_ = done;
        if (done < n) return fail("unexpected end of file");
    }
    std::memcpy(out, buffer_.data() + (offset - bufferStart_), n);
    return true;
}

TAtomicFile::~TAtomicFile() {
    // Reached without Commit, which leaves fd_ at -1: the temporary file is closed and removed,
    // and the target is untouched.
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temp_.c_str());
    }
}

TResult TAtomicFile::Open(const std::string& target) {
    target_ = target;
    memory_ = false;
    buffer_.clear();
    // The temporary file sits in the target's folder so that the rename stays on one file system.
    temp_ = FolderOf(target) + "/.corva-XXXXXX";
    std::vector<char> name(temp_.begin(), temp_.end());
    name.push_back('\0');
    // mkstemp rewrites the XXXXXX in place, hence the writable copy of the name.
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) return TResult::Fail(target, -1, std::string("cannot create a file beside it: ") + std::strerror(errno));
    temp_ = name.data();
    // A file that is replaced keeps its permissions (a symbolic link: those of the file it
    // leads to); a new one gets those a plain create would give it.
    struct stat old {};
    // stat follows links; masking with 07777 keeps the setuid, setgid and sticky bits as well.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd_, old.st_mode & 07777);
    } else {
        // umask can only be read by setting it, so it is set to 0 and restored at once. Example:
        // mask 022 gives 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
    buffer_.reserve(kWriteBuffer);
    written_ = 0;
    error_ = 0;
    return TResult::Success();
}

void TAtomicFile::OpenBytes(const std::string& name) {
    target_ = name;
    buffer_.clear();
    written_ = 0;
    error_ = 0;
    // fd_ is not touched; memory mode makes Write, WriteAt and Commit ignore it.
    memory_ = true;
}

void TAtomicFile::Flush() {
    size_t done = 0;
    // The loop stops at the first error and the buffer is cleared anyway; the error waits in
    // error_ for Commit.
    while (done < buffer_.size() && error_ == 0) {
        ssize_t put = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error_ = put < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(put);
    }
    buffer_.clear();
}

void TAtomicFile::Write(const void* data, size_t n) {
    // Without Open or OpenBytes, writes are dropped.
    if (fd_ < 0 && !memory_) return;
    const auto* p = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), p, p + n);
    written_ += static_cast<int64_t>(n);
    if (!memory_ && buffer_.size() >= kWriteBuffer) Flush();
}

void TAtomicFile::WriteAt(int64_t offset, const void* data, size_t n) {
    if (fd_ < 0 && !memory_) return;
    // Only bytes already written may be replaced: with 10 written, offset 8 and n 4 fails with
    // EINVAL, unless an earlier error is already kept.
    if (offset < 0 || offset + int64_t(n) > written_) {
        if (error_ == 0) error_ = EINVAL;
        return;
    }
    if (memory_) {
        if (n > 0) std::memcpy(buffer_.data() + offset, data, n);
        return;
    }
    // Flushed first, so the pwrite lands on bytes already in the file; pwrite does not move the
    // file offset, so later appends continue at the end.
    Flush();
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < n && error_ == 0) {
        const ssize_t put = ::pwrite(fd_, p + done, n - done, off_t(offset + int64_t(done)));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error_ = put < 0 ? errno : EIO;
            break;
        }
        done += size_t(put);
    }
}

void TAtomicFile::WriteU16(uint16_t v) {
    // Little-endian: 0x1234 is stored as 34 12, whereas WriteU16BE stores 12 34.
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Write(b, 2);
}
void TAtomicFile::WriteU32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Write(b, 4);
}
void TAtomicFile::WriteU16BE(uint16_t v) {
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    Write(b, 2);
}
void TAtomicFile::WriteZeros(size_t n) {
    static const uint8_t zeros[64] = {};
    while (n > 0) {
        size_t k = std::min(n, sizeof zeros);
        Write(zeros, k);
        n -= k;
    }
}

TResult TAtomicFile::Commit() {
    // In memory mode the bytes stay in the buffer for TakeBytes; only a recorded error is
    // reported.
    if (memory_)
        return error_ == 0 ? TResult::Success()
                           : TResult::Fail(target_, written_, std::string("write failed: ") + std::strerror(error_));
    if (fd_ < 0) return TResult::Fail(target_, -1, "file not open");
    Flush();
    // fsync before the rename, so the name never points at data that is not yet on disk.
    if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    // Renamed only when every step so far succeeded; on any failure the temporary file is removed
    // and the target keeps its old contents.
    if (error_ == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error_ = errno;
    if (error_ != 0) {
        ::unlink(temp_.c_str());
        return TResult::Fail(target_, written_, std::string("write failed: ") + std::strerror(error_));
    }
    // The rename lives in the folder: until the folder is synced a power loss can bring back
    // the old file, or none.
    const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // From here the new file is already in place; a failure only means the rename may not yet be
    // durable.
    int synced = folder < 0 ? errno : 0;
    if (folder >= 0) {
        if (::fsync(folder) != 0) synced = errno;
        ::close(folder);
    }
    // File systems that cannot sync a folder say so; there is nothing more to do on them.
    if (synced != 0 && synced != EINVAL && synced != ENOTSUP && synced != EACCES)
        return TResult::Fail(target_, -1, std::string("saved, but its folder could not be synced: ") +
                                             std::strerror(synced));
    // Also reached when the folder could not be opened or synced for one of the reasons excused
    // above.
    return TResult::Success();
}

} // namespace corva
