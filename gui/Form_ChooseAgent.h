#pragma once
// The choice of the queue program that the logon agent starts: with a window or without. Only
// the queue without a window is built, so only it is offered; the other shows disabled.
#include "vcl/Forms.h"
#include "lang/vLangMan.h"

namespace vcl {
class Button;
class Label;
} // namespace vcl

class TfrmChooseAgent : public vcl::Form {
public:
    explicit TfrmChooseAgent(vcl::Component* owner) : vcl::Form(owner) {}

    vcl::Label* Label1 = nullptr;
    vcl::Button* BitBtn1 = nullptr; // queue with a window
    vcl::Button* BitBtn2 = nullptr; // queue without a window
    vcl::Button* btnCancel = nullptr;
    // The explanation of the focused button (its tool tip's text).
    vcl::Label* lblExplain = nullptr;
    // The loader chosen: true for the queue with a window.
    bool HasGui = false;

protected:
    void Build() override;

private:
    void FormCreate();
    TLangProxy lang_;
};

// Asks for the loader. True when one was chosen (hasGui then tells which); false on Cancel or
// when the window was closed, hasGui unchanged.
bool ChooseAgent(bool& hasGui, vcl::Component* owner = nullptr);
