#pragma once
// Open and save dialogs, and the shell's starts ("open", "runas"). Both have a seam: tests put
// a stand-in there, so no real dialog or program start waits on them.
#include "Component.h"
#include "base/Handles.h"
#include <commdlg.h>
#include <functional>

namespace vcl {

// The common open dialog. Properties keep their values between runs: FileName holds the last
// choice. Options are OFN_* flags.
class OpenDialog : public Component {
public:
    explicit OpenDialog(Component* owner) : OpenDialog(owner, false) {}

    const std::string& Title() const noexcept { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    // "Programs|*.exe|All files|*.*"
    const std::string& Filter() const noexcept { return filter_; }
    void SetFilter(const std::string& filter) { filter_ = filter; }
    // 1-based, as Windows counts.
    int FilterIndex() const noexcept { return filterIndex_; }
    void SetFilterIndex(int index) noexcept { filterIndex_ = index; }
    // "exe" (a leading "*." or "." is dropped when the dialog is shown).
    const std::string& DefaultExt() const noexcept { return defaultExt_; }
    void SetDefaultExt(const std::string& ext) { defaultExt_ = ext; }
    const std::string& InitialDir() const noexcept { return initialDir_; }
    void SetInitialDir(const std::string& dir) { initialDir_ = dir; }
    const std::string& FileName() const noexcept { return fileName_; }
    void SetFileName(const std::string& name) { fileName_ = name; }
    DWORD Options() const noexcept { return options_; }
    void SetOptions(DWORD options) noexcept { options_ = options; }
    bool IsSave() const noexcept { return save_; }

    // Shows the dialog (or asks the stand-in); true when the user chose a file.
    bool Execute();

    // The stand-in answers in place of the real dialog: it may set FileName and FilterIndex
    // and answers what Execute answers. None restores the real dialog.
    using Stub = std::function<bool(OpenDialog& dialog)>;
    static Stub SetStub(Stub stub);

protected:
    OpenDialog(Component* owner, bool save);

private:
    std::string title_, filter_, defaultExt_, initialDir_, fileName_;
    int filterIndex_ = 1;
    DWORD options_ = OFN_HIDEREADONLY | OFN_ENABLESIZING;
    bool save_;
};

class SaveDialog : public OpenDialog {
public:
    explicit SaveDialog(Component* owner) : OpenDialog(owner, true) {}
};

// The filter as Windows takes it: every '|' a NUL, and a final double NUL.
std::string FilterToWindows(const std::string& filter);

// A start through the shell (ShellExecuteEx).
struct ShellStart {
    std::string Verb; // "open", "runas"; empty for the default verb
    std::string File;
    std::string Parameters;
    std::string Directory;
    int Show = SW_SHOWNORMAL;
    HWND Window = nullptr;
    bool WantProcess = false; // the result's Process holds the started process, when any
};

struct ShellResult {
    bool Succeeded = false;
    DWORD Error = 0; // GetLastError of a failed start (ERROR_CANCELLED: the user refused)
    UniqueHandle Process;
};

ShellResult ShellRun(const ShellStart& start);
using ShellStub = std::function<ShellResult(const ShellStart& start)>;
// The stand-in answers in place of the shell; none restores the shell.
ShellStub SetShellStub(ShellStub stub);

} // namespace vcl
