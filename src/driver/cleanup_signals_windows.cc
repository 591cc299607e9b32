#include <windows.h>

#include <cwchar>

#include "driver/cleanup_signals.h"

namespace corvella {
namespace {

// As on POSIX: cleared first, its first character set last.
wchar_t temporary_path[32768];

BOOL WINAPI remove_and_die(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        if (temporary_path[0] != L'\0') ::DeleteFileW(temporary_path);
    }
    return FALSE;  // the default handler ends the process
}

}  // namespace

void install_signal_handlers() { ::SetConsoleCtrlHandler(remove_and_die, TRUE); }

void remove_on_signal(const NativeChar* path) {
    const std::size_t n = std::wcslen(path);
    if (n == 0 || n >= sizeof temporary_path / sizeof temporary_path[0]) return;
    temporary_path[0] = L'\0';
    std::wmemcpy(temporary_path + 1, path + 1, n);
    MemoryBarrier();
    temporary_path[0] = path[0];
}

void keep_on_signal() { temporary_path[0] = L'\0'; }

}  // namespace corvella
