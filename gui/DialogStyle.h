#pragma once
// The look the configuration program's dialogs share: dark grey with cream text.
#include "vcl/Forms.h"

constexpr vcl::Color clDialogBack = 0x3A3A3A; // 3815994
constexpr vcl::Color clDialogText = 0xF0FBFF; // cream
// Link labels while the mouse is over them.
constexpr vcl::Color clLinkHot = 0xFFFF00; // aqua

// A modal tool window in the dark colours, centred as placement says.
inline void StyleDialog(vcl::Form& form, vcl::Position placement = vcl::Position::OwnerFormCenter) {
    form.SetBorderStyle(vcl::BorderStyle::ToolWindow);
    form.SetPosition(placement);
    form.SetColor(clDialogBack);
    form.SetFontColor(clDialogText);
}
