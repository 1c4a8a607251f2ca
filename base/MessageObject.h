#pragma once
// The root of the class library's objects: an object that takes messages through its own
// dispatch, without any window involved. Window-layer components and the language clients
// both build on it, so a bound control can react to a message by itself.
#include <cstdint>

struct TMessage {
    uint32_t Msg = 0;
    intptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
    // Set by the sender where the message names an object of its own (a language tells which
    // language was loaded); the receiver knows the type from Msg.
    void* Language = nullptr;
};

class TMessageObject {
public:
    TMessageObject() = default;
    TMessageObject(const TMessageObject&) = default;
    TMessageObject& operator=(const TMessageObject&) = default;
    virtual ~TMessageObject() = default;
    // Messages an object does not handle are ignored.
    virtual void Dispatch(TMessage& message) { (void)message; }
};
