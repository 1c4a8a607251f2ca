// The configuration program: one instance per user, its main window, the message loop.
#include "Form_Main.h"
#include "vcl/Forms.h"
#include <exception>
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        return RunQvo();
    } catch (...) {
        // Whatever escaped the start or the end (the instance check, saving the settings) is
        // shown rather than ending the program without a word.
        vcl::App().HandleException(std::current_exception());
        return 1;
    }
}
