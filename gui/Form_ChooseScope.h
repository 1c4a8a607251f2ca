#pragma once
// The administrator's choice of the scope of work: his own startup entries or all users'.
#include "vcl/Forms.h"
#include "lang/vLangMan.h"

namespace vcl {
class Button;
class Label;
} // namespace vcl

// Shown modally by the caller, who reads AllUsers when the result is mrOk; Cancel gives
// mrCancel.
class TfrmChooseScope : public vcl::Form {
public:
    explicit TfrmChooseScope(vcl::Component* owner) : vcl::Form(owner) {}

    vcl::Label* Label1 = nullptr;
    vcl::Label* Label2 = nullptr;
    vcl::Button* BitBtn1 = nullptr; // only my own entries
    vcl::Button* BitBtn2 = nullptr; // all users' entries
    vcl::Button* BitBtn3 = nullptr; // Cancel
    // The choice: true for all users.
    bool AllUsers = false;

protected:
    void Build() override;

private:
    void FormCreate();
    void Arrange();
    TLangProxy lang_;
};
