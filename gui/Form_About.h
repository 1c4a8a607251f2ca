#pragma once
// The About box: the program's name, version and icon, the Windows it runs on, a short
// description and links to the home and donation pages.
#include "vcl/Forms.h"
#include "lang/vLangMan.h"
#include <string>

namespace vcl {
class Button;
class Image;
class Label;
class Memo;
} // namespace vcl

// Where the donation link leads.
inline constexpr char KavrelDonatePage[] = "https://kavrel.org/donate";

class TfrmAbout : public vcl::Form {
public:
    explicit TfrmAbout(vcl::Component* owner) : vcl::Form(owner) {}

    vcl::Label* Label1 = nullptr; // the product's name
    vcl::Label* Label2 = nullptr; // version line
    vcl::Label* Label3 = nullptr; // home-page link
    vcl::Image* Image1 = nullptr; // program icon, a link too
    vcl::Button* BitBtn1 = nullptr;
    vcl::Button* BitBtn2 = nullptr;
    vcl::Button* BitBtn3 = nullptr;
    vcl::Memo* Memo1 = nullptr;

    // Shows the version of that executable, when it has one, in the version line.
    void ShowVersionOf(const std::string& fileName);

protected:
    void Build() override;
    // A click anywhere on the box closes it.
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void FormCreate();
    static void OpenPage(const char* address);
    TLangProxy lang_;
};
