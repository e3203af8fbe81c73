#include "host/fake/fake_console.h"

#include "host/dos/text_mode.h"

namespace host {

void FakeConsole::write(std::string_view bytes) {
    append_text_mode(output, bytes);
    append_text_mode(screen, bytes);
}

void FakeConsole::write_error(std::string_view bytes) { append_text_mode(error_output, bytes); }

void FakeConsole::write_direct(std::string_view bytes) {
    direct.append(bytes);
    screen.append(bytes);
}

int FakeConsole::read_key() {
    ++keys_read;
    ++flushes;
    if (keys.empty()) {
        return -1;
    }
    const int key = keys.front();
    keys.pop_front();
    return key;
}

}  // namespace host
