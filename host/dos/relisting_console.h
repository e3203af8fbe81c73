// The console of a run on the host's DOS file services: every key wait ends
// with the directories listed afresh when next needed, unless a directory's
// times prove that it did not change. While a program waits for a key the
// user can change a directory (copy a song in, remove one), so a listing
// made before the wait stands for the directory after it only on that
// proof; between two key waits, as within a scan, one listing stays enough.
#ifndef KZR_HOST_DOS_RELISTING_CONSOLE_H
#define KZR_HOST_DOS_RELISTING_CONSOLE_H

#include "host/console.h"
#include "host/dos/host_dos_files.h"

namespace host {

class RelistingConsole final : public Console {
public:
    RelistingConsole(Console& console, HostDosFiles& files) : console_(console), files_(files) {}

    void write(std::string_view bytes) override { console_.write(bytes); }
    void write_error(std::string_view bytes) override { console_.write_error(bytes); }
    void write_direct(std::string_view bytes) override { console_.write_direct(bytes); }
    int read_key() override {
        const int key = console_.read_key();
        files_.doubt_listings();
        return key;
    }
    void flush() override { console_.flush(); }
    bool output_lost() const override { return console_.output_lost(); }
    bool key_wait_holds_screen() const override { return console_.key_wait_holds_screen(); }

private:
    Console& console_;
    HostDosFiles& files_;
};

}  // namespace host

#endif  // KZR_HOST_DOS_RELISTING_CONSOLE_H
