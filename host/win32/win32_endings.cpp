#include "host/win32/win32_endings.h"

#include <array>

namespace host {
namespace {

// The status of a program ended by Ctrl+C.
constexpr UINT control_c_exit = 0xC000013AU;
// An ending waits this long for the main thread's current write; a write
// that never completes (a reader of a pipe that stopped reading) must not
// keep the run from ending.
constexpr DWORD write_wait_ms = 2000;
constexpr DWORD wait_step_ms = 10;
// One per index being written at the same time: a run of KZR_IDX.EXE writes
// one, one of kazura one per worker.
constexpr std::size_t temporary_slots = 128;

struct Endings {
    CRITICAL_SECTION lock{};
    bool installed = false;
    ConsoleEnding console_ending = nullptr;
    void* console_context = nullptr;
    std::array<std::wstring, temporary_slots> temporaries;
    std::array<bool, temporary_slots> temporary_used{};
};

// Made on the first use, which the C++ runtime makes safe across threads.
Endings& endings() {
    static Endings* const instance = [] {
        auto* made = new Endings;  // never destroyed: an ending may run at exit
        InitializeCriticalSection(&made->lock);
        return made;
    }();
    return *instance;
}

BOOL WINAPI end_on_control(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    Endings& state = endings();
    DWORD waited = 0;
    while (TryEnterCriticalSection(&state.lock) == FALSE && waited < write_wait_ms) {
        Sleep(wait_step_ms);
        waited += wait_step_ms;
    }
    // From here on the lock is held (or its holder is stuck): nothing of the
    // main thread reaches the console or a file any more.
    if (state.console_ending != nullptr) {
        state.console_ending(state.console_context);
    }
    for (std::size_t slot = 0; slot < temporary_slots; ++slot) {
        if (state.temporary_used[slot]) {
            // The file may still be open for writing; opened with delete
            // sharing, it goes when the process's handles close.
            DeleteFileW(state.temporaries[slot].c_str());
        }
    }
    TerminateProcess(GetCurrentProcess(), control_c_exit);
    return TRUE;
}

}  // namespace

EndingLock::EndingLock() { EnterCriticalSection(&endings().lock); }

EndingLock::~EndingLock() { LeaveCriticalSection(&endings().lock); }

void install_endings(ConsoleEnding console_ending, void* context) {
    Endings& state = endings();
    const EndingLock lock;
    state.console_ending = console_ending;
    state.console_context = context;
    if (!state.installed) {
        state.installed = SetConsoleCtrlHandler(end_on_control, TRUE) != FALSE;
    }
}

void remove_endings() {
    Endings& state = endings();
    const EndingLock lock;
    if (state.installed) {
        SetConsoleCtrlHandler(end_on_control, FALSE);
        state.installed = false;
    }
    state.console_ending = nullptr;
    state.console_context = nullptr;
}

int add_ending_temporary(const std::wstring& path) {
    Endings& state = endings();
    const EndingLock lock;
    for (std::size_t slot = 0; slot < temporary_slots; ++slot) {
        if (!state.temporary_used[slot]) {
            state.temporaries[slot] = path;
            state.temporary_used[slot] = true;
            return static_cast<int>(slot);
        }
    }
    return -1;
}

void remove_ending_temporary(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= temporary_slots) {
        return;
    }
    Endings& state = endings();
    const EndingLock lock;
    state.temporary_used[static_cast<std::size_t>(slot)] = false;
    state.temporaries[static_cast<std::size_t>(slot)].clear();
}

}  // namespace host
