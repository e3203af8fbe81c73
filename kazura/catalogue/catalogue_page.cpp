#include "kazura/catalogue/catalogue_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "host/terminal/iconv_text.h"
#include "kazura/catalogue/catalogue_assets.h"
#include "kazura/catalogue/sha256.h"
#include "kazura/song_fields.h"

namespace catalogue {
namespace {

using json = nlohmann::json;

constexpr char32_t replacement_character = 0xFFFD;

// Each embedded row holds the song's fields in the order of the one list of
// them; the script finds them by the names given beside the rows. The exact
// bytes beside a text are left to JSON: the page shows the text.

// The plain table's columns; the script draws the same ones.
constexpr std::array<const char*, 12> column_headings = {
    "Folder",     "File", "Kind", "Title", "Source", "In-data title",
    "MIDI texts", "Date", "Size", "Memo",  "Notes",  "Companions"};

// One code point of UTF-8 text and the bytes it took; a byte that starts no
// well-formed sequence is taken alone as U+FFFD.
struct CodePoint {
    char32_t value;
    std::size_t length;
};

CodePoint next_code_point(std::string_view text, std::size_t at) {
    std::size_t next = at;
    const long value = host::next_utf8(text, next);
    return {value < 0 ? replacement_character : static_cast<char32_t>(value), next - at};
}

// Controls other than white space, and noncharacters: an HTML parser reports
// each as an error.
bool rejected_by_html(char32_t value) {
    if (value < 0x20) {
        return value != '\t' && value != '\n' && value != '\f' && value != '\r';
    }
    return (value >= 0x7F && value <= 0x9F) || (value >= 0xFDD0 && value <= 0xFDEF) ||
           (value & 0xFFFEu) == 0xFFFEu;
}

void append_json_escape(std::string& out, char32_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    const auto unit = [&](char32_t code_unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += digits[(code_unit >> shift) & 0xF];
        }
    };
    if (value < 0x10000) {
        unit(value);
    } else {
        unit(0xD800 + ((value - 0x10000) >> 10));
        unit(0xDC00 + ((value - 0x10000) & 0x3FF));
    }
}

std::string_view string_field(const json& row, const char* key) {
    const auto found = row.find(key);
    if (found == row.end() || !found->is_string()) {
        return {};
    }
    return found->get_ref<const std::string&>();
}

std::vector<std::string> string_list(const json& row, const char* key) {
    std::vector<std::string> out;
    const auto found = row.find(key);
    if (found != row.end() && found->is_array()) {
        for (const auto& item : *found) {
            if (item.is_string()) {
                out.push_back(item.get<std::string>());
            }
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += separator;
        }
        out += part;
    }
    return out;
}

// A memo box holds blanks where the memo has nothing: a memo is there when
// one of its lines has something else (the ideographic space counts as blank).
bool has_memo(const json& row) {
    for (const auto& line : string_list(row, "memo")) {
        std::string_view rest = line;
        while (!rest.empty()) {
            if (rest.front() == ' ') {
                rest.remove_prefix(1);
            } else if (rest.substr(0, 3) == "\xE3\x80\x80") {  // U+3000
                rest.remove_prefix(3);
            } else {
                return true;
            }
        }
    }
    return false;
}

// The texts of one row of the plain table, column by column: what the
// script's table shows before a row is opened.
std::array<std::string, column_headings.size()> row_cells(const json& row) {
    const bool unread = row.contains("error");
    std::string size;
    if (const auto found = row.find("size"); found != row.end() && found->is_number_integer()) {
        size = std::to_string(found->get<std::int64_t>());
    }
    return {
        std::string(string_field(row, "folder")),
        std::string(string_field(row, "name")),
        unread ? std::string("not read") : std::string(string_field(row, "kind_name")),
        std::string(unread ? string_field(row, "error") : string_field(row, "title")),
        std::string(string_field(row, "title_source")),
        std::string(string_field(row, "data_title")),
        joined({std::string(string_field(row, "meta_text_01")),
                std::string(string_field(row, "meta_text_03")),
                std::string(string_field(row, "meta_text_06"))},
               " / "),
        std::string(string_field(row, "date")),
        size,
        has_memo(row) ? std::string("memo") : std::string(),
        std::string(string_field(row, "note_source")),
        joined(string_list(row, "companions"), " "),
    };
}

// Folder, then file name, by code point; the plain table and the script's
// first order.
std::vector<const json*> sorted_rows(const json& songs) {
    std::vector<const json*> rows;
    if (songs.is_array()) {
        for (const auto& row : songs) {
            if (row.is_object()) {
                rows.push_back(&row);
            }
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const json* a, const json* b) {
        const auto key = [](const json* row) {
            return std::pair(string_field(*row, "folder"), string_field(*row, "name"));
        };
        return key(a) < key(b);
    });
    return rows;
}

json embedded_rows(const std::vector<const json*>& rows) {
    json fields = json::array();
    for (const kazura::SongFieldRow& field : kazura::song_fields) {
        fields.push_back(field.key);
    }
    json out_rows = json::array();
    for (const json* row : rows) {
        json values = json::array();
        for (const kazura::SongFieldRow& field : kazura::song_fields) {
            const auto found = row->find(field.key);
            values.push_back(found == row->end() ? json(nullptr) : *found);
        }
        out_rows.push_back(std::move(values));
    }
    return json{
        {"fields",   std::move(fields)},
        {  "rows", std::move(out_rows)}
    };
}

std::string plain_table_body(const std::vector<const json*>& rows) {
    std::string out;
    const std::size_t shown = std::min(rows.size(), static_row_limit);
    for (std::size_t i = 0; i < shown; ++i) {
        out += "<tr class=\"song\">";
        for (const auto& cell : row_cells(*rows[i])) {
            out += "<td>";
            out += html_text(cell);
            out += "</td>";
        }
        out += "</tr>\n";
    }
    return out;
}

std::string table_head() {
    std::string out = "<thead>\n<tr>";
    for (const char* heading : column_headings) {
        out += "<th scope=\"col\">";
        out += heading;
        out += "</th>";
    }
    return out + "</tr>\n</thead>\n";
}

std::string count_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " song" : " songs");
}

}  // namespace

std::string html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const CodePoint code = next_code_point(text, at);
        at += code.length;
        switch (code.value) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                host::append_utf8(rejected_by_html(code.value) ? replacement_character : code.value,
                                  out);
        }
    }
    return out;
}

std::string script_json(const json& value) {
    // Text that is not UTF-8 becomes U+FFFD here already.
    const std::string dumped = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size());
    for (std::size_t at = 0; at < dumped.size();) {
        const CodePoint code = next_code_point(dumped, at);
        if (code.value == '<' || code.value == '>' || code.value == '&' ||
            rejected_by_html(code.value)) {
            // Only a string can hold these, and in a string the escape reads back
            // as the same character.
            append_json_escape(out, code.value);
        } else {
            out.append(dumped, at, code.length);
        }
        at += code.length;
    }
    return out;
}

std::string make_catalogue_page(const json& songs, std::string_view heading) {
    const std::vector<const json*> rows = sorted_rows(songs);
    std::string page;
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Nothing may load or run but the page's own script and style sheet.
    page +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src ";
    page += csp_hash_source(catalogue_script);
    page += "; style-src ";
    page += csp_hash_source(catalogue_style);
    page += "; base-uri 'none'; form-action 'none'\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<meta name=\"color-scheme\" content=\"light dark\">\n";
    page += "<title>Song catalogue: " + html_text(heading) + "</title>\n";
    page += "<style>";
    page += catalogue_style;
    page += "</style>\n</head>\n<body>\n<header>\n<h1>Song catalogue</h1>\n<p class=\"heading\">";
    page += html_text(heading);
    page += "</p>\n</header>\n";
    page +=
        "<div id=\"controls\" class=\"controls\" role=\"search\" hidden>\n"
        "<label class=\"search\">Search <input type=\"search\" id=\"search\" "
        "autocomplete=\"off\" spellcheck=\"false\" "
        "placeholder=\"title, memo, name or folder\"></label>\n"
        "<label>Kind <select id=\"kind\"><option value=\"\">all</option></select></label>\n"
        "<label>Folder <select id=\"folder\"><option value=\"\">all</option></select></label>\n"
        "<label><input type=\"checkbox\" id=\"has-memo\"> has a memo</label>\n"
        "<label><input type=\"checkbox\" id=\"has-notes\"> has notes</label>\n"
        "</div>\n";
    page += "<p id=\"count\" class=\"count\" role=\"status\">" + count_text(rows.size()) + "</p>\n";
    // Without scripts the plain table stands in the page; with scripts on, a
    // browser takes a noscript element's content as text and builds none of
    // its rows, so a large collection's first screen does not wait for them.
    page += "<noscript>\n";
    if (rows.size() > static_row_limit) {
        page += "<p class=\"notice\">Without scripts the table shows the first " +
                std::to_string(static_row_limit) + " of " + count_text(rows.size()) + ".</p>\n";
    }
    page += "<div class=\"table-frame\">\n<table>\n" + table_head();
    page += "<tbody id=\"plain-rows\" lang=\"ja\">\n";
    page += plain_table_body(rows);
    page += "</tbody>\n</table>\n</div>\n</noscript>\n";
    page += "<div class=\"table-frame\">\n<table id=\"songs\" hidden>\n" + table_head();
    page += "<tbody id=\"rows\" lang=\"ja\"></tbody>\n</table>\n</div>\n";
    page += "<script type=\"application/json\" id=\"song-data\">";
    page += script_json(embedded_rows(rows));
    page += "</script>\n<script>";
    page += catalogue_script;
    page += "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace catalogue
