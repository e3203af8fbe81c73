// kazura: one command for a whole song collection. kazura index|show|list ...
#include <thread>

#include "host/command_line.h"
#include "kazura/cli.h"
#include "kazura/output.h"

namespace {

class StreamOutput final : public kazura::Output {
protected:
    int put(Stream stream, std::string_view bytes) override {
        return host::command_line::write(stream == Stream::Output
                                             ? host::command_line::Stream::Output
                                             : host::command_line::Stream::Error,
                                         bytes);
    }
    std::string in_text_charset(std::string_view utf8) const override {
        return host::command_line::in_text_charset(utf8);
    }
};

}  // namespace

int main(int argc, char** argv) {
    host::command_line::start();
    kazura::Surroundings surroundings;
    surroundings.error_is_terminal =
        host::command_line::is_terminal(host::command_line::Stream::Error);
    surroundings.cores = std::thread::hardware_concurrency();
    StreamOutput output;
    return kazura::run_kazura(host::command_line::arguments(argc, argv), surroundings, output);
}
