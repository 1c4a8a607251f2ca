#pragma once
// The class library's exception root: every failure inside the model carries a message text
// that the programs show to the user as it stands.
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// A failure of a Windows call, carrying its error code next to the system's message text.
class EOSError : public Exception {
public:
    EOSError(unsigned long code, std::string message)
        : Exception(std::move(message)), code_(code) {}
    unsigned long Code() const noexcept { return code_; }

private:
    unsigned long code_;
};

// Raises EOSError for the given code (the calling thread's last error by default),
// with the system's message text.
[[noreturn]] void RaiseLastOSError(unsigned long code = 0);
