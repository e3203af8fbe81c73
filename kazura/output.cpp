#include "kazura/output.h"

#include "host/dos_files.h"
#include "kazura/text.h"

namespace kazura {
bool Output::send(Stream stream, std::string_view bytes) {
    const int error = put(stream, bytes);
    if (error == 0) {
        return true;
    }
    intact_ = false;
    if (stream == Stream::Output && output_error_ == 0) {
        output_error_ = error;
    }
    return false;
}

bool Output::data(std::string_view bytes) {
    clear_progress();
    return send(Stream::Output, bytes);
}

// Blanks over the line, and back to its start: no escape sequence, which
// not every console takes (a Windows console without its VT mode).
void Output::clear_progress() {
    if (progress_width_ > 0) {
        std::string text = "\r";
        text.append(progress_width_, ' ');
        text.push_back('\r');
        send(Stream::Error, text);
        progress_width_ = 0;
    }
}

std::string Output::take_output_error() {
    output_error_told_ = true;
    return std::string("standard output: ") + host::error_text(output_error_);
}

void Output::report_output_error() {
    if (output_error_ != 0 && !output_error_told_) {
        output_error_told_ = true;
        error("", take_output_error());
    }
}

void Output::line(std::string_view utf8) {
    clear_progress();
    // Whatever the line holds, nothing in it turns the terminal's text around.
    std::string text = in_text_charset(with_layout_controls_escaped(utf8));
    text.push_back('\n');
    send(Stream::Output, text);
}

void Output::json_line(const nlohmann::json& object) {
    clear_progress();
    // Every text put in is valid UTF-8 already; the replacement only keeps
    // a slip from ever ending the run.
    std::string text = with_layout_controls_escaped(
        object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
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
    ++errors_told_;
    text = in_text_charset(with_layout_controls_escaped(text));
    text.push_back('\n');
    send(Stream::Error, text);
}

void Output::progress(std::string_view utf8) {
    if (utf8.empty()) {
        clear_progress();
        return;
    }
    // ASCII: a byte a column. What is left of a longer line before is blanked.
    std::string text = "\r";
    text.append(in_text_charset(utf8));
    const std::size_t width = text.size() - 1;
    if (width < progress_width_) {
        text.append(progress_width_ - width, ' ');
    }
    send(Stream::Error, text);
    progress_width_ = width > progress_width_ ? width : progress_width_;
}

}  // namespace kazura
