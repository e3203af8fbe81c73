// Where kazura's lines go: text in the character set of the locale, JSON
// always in UTF-8, and errors as "kazura: PATH: reason" on standard error.
#ifndef KZR_KAZURA_OUTPUT_H
#define KZR_KAZURA_OUTPUT_H

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kazura {

// Exit statuses.
inline constexpr int status_done = 0;
inline constexpr int status_failed = 1;  // some of what was asked for failed; the rest was done
inline constexpr int status_usage = 2;

class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    virtual ~Output() = default;

    // A line of text (UTF-8, without its line end) on standard output.
    void line(std::string_view utf8);
    // One JSON object on a line of its own (JSON Lines).
    void json_line(const nlohmann::json& object);
    // "kazura: PATH: reason" on standard error; the path is a host path, shown safely.
    void error(std::string_view host_path, std::string_view reason);
    // The progress line (ASCII) on standard error, drawn over the previous
    // one; an empty text takes it away.
    void progress(std::string_view utf8);

    // Bytes as they are on standard output: a file's data, never text.
    // false when they did not all arrive.
    bool data(std::string_view bytes);

    // Whether everything written so far arrived.
    [[nodiscard]] bool intact() const { return intact_; }
    // How many errors were told so far.
    [[nodiscard]] std::size_t errors_told() const { return errors_told_; }
    // The host's error value of the first write to standard output that
    // failed, 0 while none has.
    [[nodiscard]] int output_error() const { return output_error_; }
    // "standard output: reason" of that failure, for a message of the
    // caller's own: the run's end does not tell it again.
    [[nodiscard]] std::string take_output_error();
    // "kazura: standard output: reason" on standard error, once, unless
    // the failure was taken; nothing while standard output is whole.
    void report_output_error();

protected:
    enum class Stream : std::uint8_t { Output, Error };
    // Writes the bytes: 0, or the host's error value when they did not all
    // arrive.
    virtual int put(Stream stream, std::string_view bytes) = 0;
    // A text in UTF-8 in the character set text goes out in.
    [[nodiscard]] virtual std::string in_text_charset(std::string_view utf8) const {
        return std::string(utf8);
    }

private:
    bool send(Stream stream, std::string_view bytes);
    void clear_progress();

    std::size_t progress_width_ = 0;  // the columns the progress line takes now, 0: none
    std::size_t errors_told_ = 0;
    bool intact_ = true;
    int output_error_ = 0;
    bool output_error_told_ = false;
};

// Lines kept in memory, for the tests.
class KeptOutput final : public Output {
public:
    std::string output;
    std::string errors;

protected:
    int put(Stream stream, std::string_view bytes) override {
        (stream == Stream::Output ? output : errors).append(bytes);
        return 0;
    }
};

}  // namespace kazura

#endif  // KZR_KAZURA_OUTPUT_H
