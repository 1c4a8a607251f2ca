#pragma once
// Byte streams: the item records and list files are written to and read from these.
#include "Handles.h"
#include <cstdint>
#include <string>
#include <vector>

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; answers how many were read (0 at the end).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes all count bytes or raises.
    virtual void Write(const void* buffer, size_t count) = 0;
    virtual int64_t Position() const = 0;
    virtual void SetPosition(int64_t position) = 0;
    virtual int64_t Size() const = 0;

    // Reads exactly count bytes; answers false (position undefined) when the stream ends first.
    bool ReadExact(void* buffer, size_t count);
    // Copies count bytes (all that is left when count is negative) from source into this stream.
    void CopyFrom(TStream& source, int64_t count = -1);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Position() const override { return static_cast<int64_t>(pos_); }
    void SetPosition(int64_t position) override;
    int64_t Size() const override { return static_cast<int64_t>(data_.size()); }

    const std::vector<uint8_t>& Bytes() const noexcept { return data_; }
    void Clear() noexcept {
        data_.clear();
        pos_ = 0;
    }

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

class TFileStream : public TStream {
public:
    enum class Mode {
        Create,         // create or truncate, exclusive write
        OpenRead,       // read, others may read but not write
        OpenReadShared, // read, others may read and write
    };
    // Raises EOSError with the system's text when the file cannot be opened.
    TFileStream(const std::string& path, Mode mode);
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Position() const override;
    void SetPosition(int64_t position) override;
    int64_t Size() const override;
    // Flushes the file's buffers to the disk (before an atomic replace).
    void Flush();
    HANDLE Handle() const noexcept { return file_.get(); }

private:
    UniqueFileHandle file_;
};

// Reads a whole file into memory; raises EOSError when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
