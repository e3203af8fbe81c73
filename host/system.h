// The host a program runs on: its console, its file services and its
// arguments. Each backend of the host layer provides this class; the build
// compiles the one for its system, so the programs never name a backend.
#ifndef KZR_HOST_SYSTEM_H
#define KZR_HOST_SYSTEM_H

#include <memory>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/dos_files.h"

namespace host {

class System {
public:
    // Sets up the console and the endings of a run (see CursorChannel).
    explicit System(CursorChannel cursor_channel);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    [[nodiscard]] DosFiles& files();
    [[nodiscard]] Console& console();

    // The arguments after the program's name as host text: UTF-8 where the
    // host speaks Unicode, the bytes as given elsewhere. `argc` and `argv` are
    // main()'s, which a host with arguments of its own may pass over.
    [[nodiscard]] std::vector<std::string> arguments(int argc, char** argv) const;

    // The end of a run: sends what is buffered and leaves the console as the
    // run found it, the cursor at the start of a line below what was drawn.
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host

#endif  // KZR_HOST_SYSTEM_H
