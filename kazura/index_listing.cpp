#include "kazura/index_listing.h"

#include <algorithm>
#include <array>

#include "kazura/song.h"
#include "kazura/text.h"

namespace kazura {
namespace {

// Where the fields of a record line stand: number, name, title, date, flags
// and the three letters at its end, each followed by a colon but the last.
constexpr std::size_t record_length = 75;
constexpr std::size_t name_at = 5;
constexpr std::size_t name_length = 12;
constexpr std::size_t title_at = name_at + name_length + 1;
constexpr std::size_t title_length = 40;
constexpr std::size_t date_at = title_at + title_length + 1;
constexpr std::size_t date_length = 8;
constexpr std::size_t flags_at = date_at + date_length + 1;
constexpr std::size_t flags_length = 3;
constexpr std::size_t end_at = flags_at + flags_length + 1;
static_assert(end_at + 3 == record_length);

constexpr std::string_view placeholder_name = "--------.---";
constexpr std::string_view placeholder_date = "--/--/--";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
    for (const char c : text) {
        if (!is_digit(c)) {
            return false;
        }
    }
    return !text.empty();
}

std::string line_reason(std::size_t line, std::string_view reason) {
    return "line " + std::to_string(line) + ": " + std::string(reason);
}

bool is_date_text(std::string_view date) {
    return date.size() == date_length && all_digits(date.substr(0, 2)) && date[2] == '/' &&
           all_digits(date.substr(3, 2)) && date[5] == '/' && all_digits(date.substr(6, 2));
}

// The reason a record line is none, or an empty text.
std::string read_record(std::string_view line, IndexRecord& record) {
    if (line.size() != record_length) {
        return "a record is 75 characters long, this line " + std::to_string(line.size());
    }
    const std::array<std::size_t, 5> colons = {name_at - 1, title_at - 1, date_at - 1, flags_at - 1,
                                               end_at - 1};
    for (const std::size_t at : colons) {
        if (line[at] != ':') {
            return "no colon at column " + std::to_string(at + 1) + " of the record";
        }
    }
    record.number = line.substr(0, 4);
    record.name_text = line.substr(name_at, name_length);
    record.title = line.substr(title_at, title_length);
    record.date_text = line.substr(date_at, date_length);
    record.flags_text = line.substr(flags_at, flags_length);
    const std::string_view end = line.substr(end_at);
    record.placeholder = record.name_text == placeholder_name;
    if (!all_digits(record.number)) {
        return "the record's number is not four digits";
    }
    if (record.placeholder) {
        if (record.date_text != placeholder_date || record.flags_text != "---" || end != "---") {
            return "not a record of an index without songs";
        }
        return {};
    }
    if (!is_date_text(record.date_text)) {
        return "the record's date is not YY/MM/DD";
    }
    if (record.flags_text.find_first_not_of("LMWDT-") != std::string::npos) {
        return "the record's companion flags are not of M, W, D, T, L and -";
    }
    if (end != "N0A") {
        return "the record does not end in N0A";
    }
    return {};
}

}  // namespace

std::string read_index(std::string_view bytes, IndexListing& listing) {
    listing = IndexListing{};
    std::size_t number = 0;
    std::size_t at = 0;
    // The next line without its CR LF; false at the end of the bytes, or
    // with `cut` set when the bytes end inside a line.
    bool cut = false;
    const auto next_line = [&](std::string_view& line) {
        if (at >= bytes.size()) {
            return false;
        }
        ++number;
        const std::size_t end = bytes.find("\r\n", at);
        if (end == std::string_view::npos) {
            line = bytes.substr(at);
            at = bytes.size();
            cut = true;
            return false;
        }
        line = bytes.substr(at, end - at);
        at = end + 2;
        return true;
    };
    const auto ended = [&] {
        return cut ? line_reason(number, "the index is cut short inside this line")
                   : line_reason(number + 1, "the index ends before its FFFF line");
    };

    std::string_view line;
    if (!next_line(line) || line != "#KZRIDX") {
        // An index whose line ends were turned into LF alone. (Only the
        // first line tells: the directory line may hold an LF of a host name.)
        if (cut && line.substr(0, 8) == "#KZRIDX\n") {
            return line_reason(1, "the line ends in LF alone, not in CR LF");
        }
        if (line == "#KZRIDX") {
            return ended();
        }
        return number == 0 ? "not an index: it does not begin with the line #KZRIDX"
                           : "not an index: line 1 is not #KZRIDX";
    }
    if (!next_line(line)) {
        return ended();
    }
    if (line.size() != 10 || line.substr(0, 5) != "#Ver " || !all_digits(line.substr(5, 2)) ||
        line[7] != '.' || !all_digits(line.substr(8, 2))) {
        return line_reason(number, "not the version line #Ver NN.NN");
    }
    listing.version = line.substr(5);
    const std::array<char, 6> leads = {'#', '#', '\0', '\0', ';', '@'};
    for (const char lead : leads) {
        if (!next_line(line)) {
            return ended();
        }
        if (lead == '\0' ? !line.empty() : (line.empty() || line[0] != lead)) {
            return line_reason(number, lead == '\0'  ? "an empty line of the header was expected"
                                       : lead == '@' ? "not the line @DATA"
                                                     : "not a header line");
        }
        if (number == 3) {
            listing.title_line = line.substr(1);
        } else if (number == 4) {
            listing.directory = line.substr(1);
        } else if (number == 7) {
            listing.notice_line = line.substr(1);
        } else if (number == 8 && line != "@DATA") {
            return line_reason(number, "not the line @DATA");
        }
    }
    for (;;) {
        if (!next_line(line)) {
            return ended();
        }
        if (line == "FFFF") {
            break;
        }
        IndexRecord record;
        const std::string reason = read_record(line, record);
        if (!reason.empty()) {
            return line_reason(number, reason);
        }
        listing.records.push_back(std::move(record));
    }
    if (bytes.substr(at) != "\x1A") {
        return line_reason(number + 1, at == bytes.size() ? "the end-of-file byte 0x1A is missing"
                                                          : "bytes follow the end of the index");
    }
    return {};
}

std::string read_directory_index(host::DosFiles& files, std::string& bytes) {
    const int handle = files.open(index_dos_name, host::OpenMode::Raw);
    if (handle < 0) {
        return std::string("no index: ") + host::error_text(files.last_error());
    }
    return read_open_index(files, handle, bytes);
}

std::string read_open_index(host::DosFiles& files, int handle, std::string& bytes) {
    std::array<unsigned char, 65536> buffer{};
    for (;;) {
        const std::size_t wanted = std::min(buffer.size(), largest_index_size + 1 - bytes.size());
        const std::int32_t count = files.read(handle, buffer.data(), wanted);
        if (count > 0) {
            bytes.append(reinterpret_cast<const char*>(buffer.data()),
                         static_cast<std::size_t>(count));
        }
        if (count <= 0 || bytes.size() > largest_index_size) {
            std::string reason = count < 0 ? host::error_text(files.last_error())
                                 : bytes.size() > largest_index_size ? too_long_reason
                                                                     : "";
            files.close(handle);
            return reason;
        }
    }
}

std::string iso_date(std::string_view date_text) {
    if (!is_date_text(date_text)) {
        return {};
    }
    const int year = (date_text[0] - '0') * 10 + (date_text[1] - '0');
    std::string iso = year >= 80 ? "19" : "20";
    iso.append(date_text.substr(0, 2)).append("-");
    iso.append(date_text.substr(3, 2)).append("-");
    iso.append(date_text.substr(6, 2));
    return iso;
}

std::vector<std::string> companion_names(std::string_view flags_text) {
    std::vector<std::string> names;
    for (const char flag : flags_text) {
        switch (flag) {
            case 'L':
                names.emplace_back("LZH");
                break;
            case 'M':
                names.emplace_back("MAG");
                break;
            case 'W':
                names.emplace_back("WRD");
                break;
            case 'D':
                names.emplace_back("DOC");
                break;
            case 'T':
                names.emplace_back("TXT");
                break;
            default:
                break;
        }
    }
    return names;
}

std::string dos_name_of_text(std::string_view name_text) {
    const std::size_t dot = name_text.find('.');
    std::string name(without_trailing_blanks(name_text.substr(0, dot)));
    if (dot != std::string_view::npos) {
        name.append(name_text.substr(dot));
    }
    return name;
}

nlohmann::json index_json(std::string_view path, const IndexListing& listing) {
    nlohmann::json object = nlohmann::json::object();
    put_host_text(object, "index", path);
    object["version"] = listing.version;
    put_dos_text(object, "title_line", listing.title_line);
    put_dos_text(object, "directory", listing.directory);
    put_dos_text(object, "notice_line", listing.notice_line);
    nlohmann::json records = nlohmann::json::array();
    for (const IndexRecord& record : listing.records) {
        nlohmann::json entry = nlohmann::json::object();
        entry["number"] = std::stoi(record.number);
        entry["placeholder"] = record.placeholder;
        put_dos_text(entry, "title", without_trailing_blanks(record.title));
        if (!record.placeholder) {
            put_dos_text(entry, "name", dos_name_of_text(record.name_text));
            entry["date"] = iso_date(record.date_text);
            entry["date_text"] = record.date_text;
            entry["companions"] = companion_names(record.flags_text);
        }
        records.push_back(std::move(entry));
    }
    object["records"] = std::move(records);
    return object;
}

}  // namespace kazura
