#pragma once
// Shell-link helpers shared by the Startup-folder reader and writer.
#include "base/Handles.h"
#include <shlobj.h>
#include <functional>
#include <string>

// The path as a wide text for the file and shell functions; a path of MAX_PATH characters or
// more gets the "\\?\" prefix so that it is not cut off or refused.
std::wstring LongPathW(const std::string& path);

// A new shell-link object; raises EOSError when COM cannot create it.
ComPtr<IShellLinkA> CreateShellLink();

// Called with the temporary file of a shortcut being written, once it is saved and before it
// takes the shortcut's name; an empty function ends the observation.
void SetLinkSaveObserverForTesting(std::function<void(const std::string& tempFile)> observer);
