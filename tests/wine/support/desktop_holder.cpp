// Kept running for a whole test run under Wine: while a process holds the
// desktop, GUI tests do not wait for Wine's desktop process to exit.
#include <windows.h>

int main() {
    GetDesktopWindow();
    for (;;) Sleep(60000);
}
