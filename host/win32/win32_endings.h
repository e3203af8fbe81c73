// The endings of a run on Ctrl+C, Ctrl+Break, the console window's closing,
// logoff and shutdown, on a Win32 host.
//
// The console control handler runs on a thread of its own while the main
// thread goes on. Everything an ending touches is therefore used under one
// lock: the main thread holds it for each write to the console or to a file
// and for each rename, and the ending takes it and never gives it back, so
// that the main thread's writes have stopped before the ending puts the
// console right and removes the temporary files. The run then ends with
// STATUS_CONTROL_C_EXIT, the status of a Windows program ended by Ctrl+C.
#ifndef KZR_HOST_WIN32_ENDINGS_H
#define KZR_HOST_WIN32_ENDINGS_H

#include <windows.h>

#include <string>

namespace host {

// Held by a thread for one step the ending must not cut into.
class EndingLock {
public:
    EndingLock();
    ~EndingLock();
    EndingLock(const EndingLock&) = delete;
    EndingLock& operator=(const EndingLock&) = delete;
};

// What the console puts right at an ending: called under the lock, once.
using ConsoleEnding = void (*)(void* context);

// Installs the control handler and the console's part of an ending; calls
// after the first only replace the console's part. remove_endings() takes
// the handler away again.
void install_endings(ConsoleEnding console_ending, void* context);
void remove_endings();

// A file that an ending removes (a temporary index): a slot, or -1 when none
// is free.
[[nodiscard]] int add_ending_temporary(const std::wstring& path);
void remove_ending_temporary(int slot);

}  // namespace host

#endif  // KZR_HOST_WIN32_ENDINGS_H
