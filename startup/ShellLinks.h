#pragma once
// Shell-link helpers shared by the Startup-folder reader and writer.
#include "base/Handles.h"
#include <shlobj.h>
#include <string>

// The path as a wide text for the file and shell functions; a path of MAX_PATH characters or
// more gets the "\\?\" prefix so that it is not cut off or refused.
std::wstring LongPathW(const std::string& path);

// A new shell-link object; raises EOSError when COM cannot create it.
ComPtr<IShellLinkA> CreateShellLink();
