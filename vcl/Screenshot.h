#pragma once
// Saves what the screen shows as a PNG file: the whole desktop, or the screen rectangle of
// one window (with whatever lies above it). Used by the screenshot scripts and tests.
#include <windows.h>
#include <string>

namespace vcl {

// Raises EOSError when the picture cannot be taken or written.
void SaveScreenshotPng(const std::string& path, HWND window = nullptr);

} // namespace vcl
