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
    void data(std::string_view bytes) { send(Stream::Output, bytes); }

    // Whether everything written so far arrived.
    [[nodiscard]] bool intact() const { return intact_; }
    // How many errors were told so far.
    [[nodiscard]] std::size_t errors_told() const { return errors_told_; }

protected:
    enum class Stream : std::uint8_t { Output, Error };
    // Writes the bytes: false when they did not all arrive.
    virtual bool put(Stream stream, std::string_view bytes) = 0;
    // A text in UTF-8 in the character set text goes out in.
    [[nodiscard]] virtual std::string in_text_charset(std::string_view utf8) const {
        return std::string(utf8);
    }

private:
    void send(Stream stream, std::string_view bytes);
    void clear_progress();

    std::size_t progress_width_ = 0;  // the columns the progress line takes now, 0: none
    std::size_t errors_told_ = 0;
    bool intact_ = true;
};

// Lines kept in memory, for the tests.
class KeptOutput final : public Output {
public:
    std::string output;
    std::string errors;

protected:
    bool put(Stream stream, std::string_view bytes) override {
        (stream == Stream::Output ? output : errors).append(bytes);
        return true;
    }
};

}  // namespace kazura

#endif  // KZR_KAZURA_OUTPUT_H
