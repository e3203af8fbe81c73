#include "kazura/output.h"

#include "kazura/text.h"

namespace kazura {
namespace {

// Back to the start of the line, and the line cleared to its end.
constexpr std::string_view erase_line = "\r\033[K";

}  // namespace

void Output::send(Stream stream, std::string_view bytes) {
    if (!put(stream, bytes)) {
        intact_ = false;
    }
}

void Output::clear_progress() {
    if (progress_shown_) {
        send(Stream::Error, erase_line);
        progress_shown_ = false;
    }
}

void Output::line(std::string_view utf8) {
    clear_progress();
    std::string text = in_text_charset(utf8);
    text.push_back('\n');
    send(Stream::Output, text);
}

void Output::json_line(const nlohmann::json& object) {
    clear_progress();
    // Every text put in is valid UTF-8 already; the replacement only keeps
    // a slip from ever ending the run.
    std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.push_back('\n');
    send(Stream::Output, text);
}

void Output::error(std::string_view host_path, std::string_view reason) {
    clear_progress();
    std::string text = "kazura: ";
    if (!host_path.empty()) {
        text.append(shown_host_text(host_path)).append(": ");
    }
    text.append(reason);
    text = in_text_charset(text);
    text.push_back('\n');
    send(Stream::Error, text);
}

void Output::progress(std::string_view utf8) {
    if (utf8.empty()) {
        clear_progress();
        return;
    }
    std::string text(erase_line);
    text.append(in_text_charset(utf8));
    send(Stream::Error, text);
    progress_shown_ = true;
}

}  // namespace kazura
