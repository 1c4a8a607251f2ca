/*
 * Runs the common open and save dialogs and shell starts, each behind a process-wide stub slot
 * that is checked first. When a stub is set, its answer is returned and Windows is never asked.
 * Otherwise OpenDialog::Execute turns the stored properties into an OPENFILENAMEA, shows the
 * dialog and writes the choice back into FileName and FilterIndex. ShellRun fills
 * SHELLEXECUTEINFOA from a ShellStart and returns success, the error code or the started process.
 */
#include "Dialogs.h"
#include "Forms.h"
#include <shellapi.h>
#include <utility>
#include <vector>

namespace vcl {

namespace {
// Function-local statics, so each slot is built on first use whatever order other files initialise
// in.
OpenDialog::Stub& DialogStub() {
    static OpenDialog::Stub stub;
    return stub;
}
ShellStub& TheShellStub() {
    static ShellStub stub;
    return stub;
}
} // namespace

OpenDialog::OpenDialog(Component* owner, bool save) : Component(owner), save_(save) {
    if (save) options_ |= OFN_OVERWRITEPROMPT;
}

OpenDialog::Stub OpenDialog::SetStub(Stub stub) {
    // Returns the stub it replaces so a caller can put it back; an empty function brings the real
    // dialog back.
    return std::exchange(DialogStub(), std::move(stub));
}

// Windows wants NUL-separated pairs ended by an empty string: "A|*.a" becomes "A\0*.a\0\0", and
// c_str adds one more NUL.
std::string FilterToWindows(const std::string& filter) {
    std::string s = filter;
    for (char& c : s)
        if (c == '|') c = '\0';
    s.push_back('\0');
    s.push_back('\0');
    return s;
}

bool OpenDialog::Execute() {
    if (DialogStub()) {
        // A copy is called, so a stub that sets another stub while it runs does not destroy the
        // function being executed.
        Stub stub = DialogStub();
        return stub(*this);
    }
    std::string filter = FilterToWindows(filter_);
    std::string ext = defaultExt_;
    // "*.exe" and ".exe" both become "exe", the form lpstrDefExt takes.
    if (ext.rfind("*.", 0) == 0)
        ext.erase(0, 2);
    else if (ext.rfind('.', 0) == 0)
        ext.erase(0, 1);
    // The chosen path comes back in this buffer. The current FileName is copied in as the initial
    // name and cut to leave at least one NUL.
    std::vector<char> file(32768, '\0');
    fileName_.copy(file.data(), std::min(fileName_.size(), file.size() - 1));

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    HWND owner = ::GetActiveWindow();
    // Without an active window, the nearest owning form with a window owns the dialog.
    for (Component* o = Owner(); o && !owner; o = o->Owner())
        if (auto* f = dynamic_cast<Form*>(o)) owner = f->Handle();
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter_.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = DWORD(filterIndex_);
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrInitialDir = initialDir_.empty() ? nullptr : initialDir_.c_str();
    ofn.lpstrTitle = title_.empty() ? nullptr : title_.c_str();
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    ofn.Flags = options_ | OFN_EXPLORER;
    BOOL ok = save_ ? ::GetSaveFileNameA(&ofn) : ::GetOpenFileNameA(&ofn);
    // A false result with no extended error is a cancel and gives false. A nonzero
    // CommDlgExtendedError means the dialog itself failed and is thrown.
    if (!ok) {
        DWORD error = ::CommDlgExtendedError();
        if (error) throw EOSError(error, "The file dialog failed (" + std::to_string(error) + ")");
        return false;
    }
    // FileName and FilterIndex change only when a file was chosen.
    fileName_ = file.data();
    filterIndex_ = int(ofn.nFilterIndex);
    return true;
}

ShellStub SetShellStub(ShellStub stub) {
    return std::exchange(TheShellStub(), std::move(stub));
}

ShellResult ShellRun(const ShellStart& start) {
    if (TheShellStub()) {
        ShellStub stub = TheShellStub();
        return stub(start);
    }
    SHELLEXECUTEINFOA sei{};
    sei.cbSize = sizeof sei;
    // SEE_MASK_FLAG_NO_UI keeps the shell's own error boxes away. The process handle is requested
    // only when WantProcess is set.
    sei.fMask = SEE_MASK_FLAG_NO_UI | (start.WantProcess ? SEE_MASK_NOCLOSEPROCESS : 0);
    sei.hwnd = start.Window;
    sei.lpVerb = start.Verb.empty() ? nullptr : start.Verb.c_str();
    sei.lpFile = start.File.c_str();
    sei.lpParameters = start.Parameters.empty() ? nullptr : start.Parameters.c_str();
    sei.lpDirectory = start.Directory.empty() ? nullptr : start.Directory.c_str();
    sei.nShow = start.Show;
    ShellResult result;
    result.Succeeded = ::ShellExecuteExA(&sei) != FALSE;
    // Error is set only on failure. hProcess may be null even on success, and then Process stays
    // empty.
    if (!result.Succeeded)
        result.Error = ::GetLastError();
    else if (sei.hProcess)
        result.Process.reset(sei.hProcess);
    return result;
}

} // namespace vcl
