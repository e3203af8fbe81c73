#include "kazura/totals.h"

#include <array>
#include <cstdio>

namespace kazura {

std::string count_of(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string totals_text(const Totals& totals) {
    std::string text = count_of(totals.folders, "folder", "folders");
    text.append(", ").append(count_of(totals.songs, "song", "songs"));
    text.append(", ").append(count_of(totals.problems, "problem", "problems"));
    bool first = true;
    for (const std::string& part : totals.done) {
        if (!part.empty()) {
            text.append(first ? "; " : ", ").append(part);
            first = false;
        }
    }
    return text;
}

void SongProgress::update(const Totals& totals) {
    const auto now = std::chrono::steady_clock::now();
    if (!shown_ || (drawn_ && now - last_ < std::chrono::milliseconds(100))) {
        return;
    }
    last_ = now;
    drawn_ = true;
    const auto tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count() / 100;
    std::array<char, 64> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%lld.%lld s",
                  static_cast<long long>(tenths / 10), static_cast<long long>(tenths % 10));
    output_.progress("kazura " + command_ + ": " + count_of(totals.folders, "folder", "folders") +
                     ", " + count_of(totals.songs, "song", "songs") + ", " + seconds.data());
}

void SongProgress::end() {
    if (drawn_) {
        output_.progress("");
        drawn_ = false;
    }
}

}  // namespace kazura
