#pragma once
// The icon of a file, as the lists and dialogs of the configuration program show every entry
// with the icon of its program.
#include "vcl/ImgList.h"
#include <windows.h>
#include <commctrl.h>
#include <string>

// The icon that the shell associates with the file (its own first icon for a program, the
// associated program's icon for a document, the generic one for a missing file); none only when
// the shell has no icon at all. The caller owns the handle and destroys it.
HICON GetAssociatedIcon(const std::string& path);

// The icon AddFileIcon adds for the file, in the small size when smallIcon is set and the file
// is a program or library with icons of its own. Never none. The caller owns the handle.
HICON GetFileIcon(const std::string& path, bool smallIcon);

// Adds one icon of the file to the image list and answers its index. Programs and libraries
// (.exe, .dll, .com, .cpl, in any case) give their own first icon, in the small size when the
// list is 16 by 16; every other file the shell's associated icon. Every call adds exactly one
// image, whatever the path, so a list can keep image i for entry i.
int AddFileIcon(const std::string& path, HIMAGELIST imageList);
// The same for a list of the window layer (which hears of the change).
int AddFileIcon(const std::string& path, vcl::ImageList& imageList);
