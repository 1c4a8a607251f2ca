/*
 * Implements the byte streams. TStream's ReadExact and CopyFrom rely only on the virtual Read and
 * Write, so they work on both kinds of stream. TMemoryStream keeps its bytes in a vector with a
 * cursor that may stand past the end. TFileStream wraps a Windows file handle and raises EOSError
 * when a system call fails. ReadFileBytes opens a file read-only, sizes a buffer from the file and
 * fills it with ReadExact.
 */
#include "Streams.h"
#include "Exceptions.h"
#include <algorithm>
#include <cstring>

// Loops because Read may answer fewer bytes than asked. A zero answer means the end; the bytes
// read before it are already consumed.
bool TStream::ReadExact(void* buffer, size_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        size_t n = Read(p, count);
        if (n == 0) return false;
        p += n;
        count -= n;
    }
    return true;
}

// Copies through a 64 KiB buffer; for count 100000 it reads 65536, then 34464. With a negative
// count the end of source stops it quietly; with a fixed count an early end raises.
void TStream::CopyFrom(TStream& source, int64_t count) {
    std::vector<uint8_t> buffer(65536);
    bool all = count < 0;
    while (all || count > 0) {
        size_t want =
            all ? buffer.size() : static_cast<size_t>(std::min<int64_t>(count, buffer.size()));
        size_t n = source.Read(buffer.data(), want);
        if (n == 0) {
            if (all) break;
            throw Exception("Stream read error");
        }
        Write(buffer.data(), n);
        if (!all) count -= static_cast<int64_t>(n);
    }
}

// Answers 0 whenever the cursor is at or past the end, which SetPosition allows.
size_t TMemoryStream::Read(void* buffer, size_t count) {
    if (pos_ >= data_.size()) return 0;
    size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

// Writing past the end grows the vector, and resize zero-fills any gap. With size 10, position 20
// and 4 bytes, the size becomes 24 and bytes 10 to 19 are zero.
void TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    if (pos_ + count > data_.size()) data_.resize(pos_ + count);
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ += count;
}

// Negative positions clamp to 0; there is no upper bound, and Read and Write handle a cursor
// beyond the end.
void TMemoryStream::SetPosition(int64_t position) {
    pos_ = position < 0 ? 0 : static_cast<size_t>(position);
}

// Both open modes require an existing file; Create takes read and write access with no sharing and
// empties any file already there.
TFileStream::TFileStream(const std::string& path, Mode mode) {
    DWORD access = GENERIC_READ, share = FILE_SHARE_READ, disposition = OPEN_EXISTING;
    switch (mode) {
    case Mode::Create:
        access = GENERIC_READ | GENERIC_WRITE;
        share = 0;
        disposition = CREATE_ALWAYS;
        break;
    case Mode::OpenRead:
        break;
    case Mode::OpenReadShared:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    }
    file_.reset(::CreateFileA(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) RaiseLastOSError();
}

// ReadFile takes a DWORD count, so the request is split into chunks of at most 1 GiB. A zero read
// is the end of the file, so a total below count means the end was reached.
size_t TFileStream::Read(void* buffer, size_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (count > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(file_.get(), p, chunk, &got, nullptr)) RaiseLastOSError();
        if (got == 0) break;
        p += got;
        total += got;
        count -= got;
    }
    return total;
}

void TFileStream::Write(const void* buffer, size_t count) {
    auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        DWORD put = 0;
        // A write that reports success but moves no bytes would loop forever, so it raises.
        if (!::WriteFile(file_.get(), p, chunk, &put, nullptr)) RaiseLastOSError();
        if (put == 0) throw Exception("Stream write error");
        p += put;
        count -= put;
    }
}

int64_t TFileStream::Position() const {
    LARGE_INTEGER zero{}, pos{};
    // Moving by zero from the current place reports the position without changing it.
    if (!::SetFilePointerEx(file_.get(), zero, &pos, FILE_CURRENT)) RaiseLastOSError();
    return pos.QuadPart;
}

void TFileStream::SetPosition(int64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    if (!::SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN)) RaiseLastOSError();
}

int64_t TFileStream::Size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_.get(), &size)) RaiseLastOSError();
    return size.QuadPart;
}

void TFileStream::Flush() {
    if (!::FlushFileBuffers(file_.get())) RaiseLastOSError();
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    TFileStream file(path, TFileStream::Mode::OpenRead);
    // The buffer is sized once from Size; if the file shrinks meanwhile, ReadExact fails and this
    // raises.
    std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
    if (!file.ReadExact(bytes.data(), bytes.size())) throw Exception("Stream read error");
    return bytes;
}
