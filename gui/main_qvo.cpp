// The configuration program: one instance per user, its main window, the message loop.
#include "Form_Main.h"
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return RunQvo();
}
