// Console helper: reports how it was started, then ends, or waits for the hold event.
#include "ExecReport.h"

int main() {
    WriteExecReport();
    if (HANDLE hold = OpenHoldEvent()) {
        ::WaitForSingleObject(hold, kHelperMaxHold);
        ::CloseHandle(hold);
    }
    return 0;
}
