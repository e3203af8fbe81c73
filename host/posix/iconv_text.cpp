// A terminal in a character set of its own (neither UTF-8 nor one of the
// program's tables), through the C library's iconv.
#include "host/terminal/iconv_text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace host {
namespace {

// iconv_open() reports failure as (iconv_t) -1.
const iconv_t no_conversion =
    reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));  // NOLINT(performance-no-int-to-ptr)
constexpr std::size_t conversion_failed = static_cast<std::size_t>(-1);

// One direction, opened on first use and kept for the rest of the run.
class Conversion {
public:
    Conversion(std::string to, std::string from) : to_(std::move(to)), from_(std::move(from)) {}
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    ~Conversion() {
        if (descriptor_ != no_conversion) {
            iconv_close(descriptor_);
        }
    }

    // The descriptor in its initial state, or no_conversion.
    iconv_t get() {
        if (!tried_) {
            tried_ = true;
            descriptor_ = iconv_open(to_.c_str(), from_.c_str());
        }
        if (descriptor_ != no_conversion) {
            iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        }
        return descriptor_;
    }

    [[nodiscard]] bool converts(std::string_view to, std::string_view from) const {
        return to_ == to && from_ == from;
    }

private:
    std::string to_;
    std::string from_;
    bool tried_ = false;
    iconv_t descriptor_ = no_conversion;
};

// Converts the whole text; false when a character has no form in the set.
bool convert(iconv_t descriptor, std::string_view text, std::string& out) {
    if (descriptor == no_conversion) {
        return false;
    }
    // POSIX declares the input as char** although iconv never writes through it.
    char* input = const_cast<char*>(text.data());
    std::size_t input_left = text.size();
    std::array<char, 256> buffer{};
    while (input_left > 0) {
        char* output = buffer.data();
        std::size_t output_left = buffer.size();
        const std::size_t result = iconv(descriptor, &input, &input_left, &output, &output_left);
        out.append(buffer.data(), static_cast<std::size_t>(output - buffer.data()));
        if (result == conversion_failed && errno != E2BIG) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool utf8_to_charset(std::string_view charset, std::string_view text, std::string& out) {
    // A descriptor keeps its state between calls, so threads take turns.
    static std::mutex guard;
    const std::lock_guard<std::mutex> held(guard);
    static std::unique_ptr<Conversion> there;
    static std::unique_ptr<Conversion> back;
    if (!there || !there->converts(charset, "UTF-8")) {
        there = std::make_unique<Conversion>(std::string(charset), "UTF-8");
        back = std::make_unique<Conversion>("UTF-8", std::string(charset));
    }
    // Some iconv put a "?" for a character the set lacks and report no
    // failure: a form is only taken when it reads back as the same text.
    std::string converted;
    std::string returned;
    if (!convert(there->get(), text, converted) || !convert(back->get(), converted, returned) ||
        returned != text) {
        return false;
    }
    out.append(converted);
    return true;
}

}  // namespace host
