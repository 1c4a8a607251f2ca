#pragma once
// Shared helpers of the test programs.
#include <string>

// The folder of the running test program (with a final backslash); the helper programs
// are built beside it.
std::string TestProgramFolder();
// A fresh, empty scratch folder for one test (no final backslash).
std::string MakeScratchFolder(const std::string& name);
// Deletes a registry key and everything below it; missing keys are fine.
void DeleteRegistryTree(void* root, const std::string& path, unsigned long view = 0);
