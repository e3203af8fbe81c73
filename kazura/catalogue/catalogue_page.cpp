#include "kazura/catalogue/catalogue_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "host/terminal/iconv_text.h"
#include "kazura/catalogue/catalogue_assets.h"
#include "kazura/catalogue/sha256.h"
#include "kazura/song_fields.h"

namespace catalogue {
namespace {

using json = nlohmann::json;

constexpr char32_t replacement_character = 0xFFFD;

// The fields of each embedded row: the song's own in the order of the one
// list of them, the folder as the row's place in the folder table and the
// path only where it is not the folder's and the name; then what the
// catalogue adds. The script finds them by the names given beside the
// rows. The exact bytes beside a text are left to JSON: the page shows the
// text.
constexpr std::array<const char*, 2> page_fields = {"left_out", "unseen"};

const std::vector<std::string>& row_fields() {
    static const std::vector<std::string> fields = [] {
        std::vector<std::string> out;
        out.reserve(std::size(kazura::song_fields) + page_fields.size());
        for (const kazura::SongFieldRow& field : kazura::song_fields) {
            out.emplace_back(field.key);
        }
        out.insert(out.end(), page_fields.begin(), page_fields.end());
        return out;
    }();
    return fields;
}

// The plain table's columns.
constexpr std::array<const char*, 6> column_headings = {"Folder", "File", "Kind",
                                                        "Title",  "Date", "Size"};
// The script's table: its cells are drawn by the script.
constexpr std::array<const char*, 9> script_headings = {
    "File", "Kind", "Title", "MIDI texts", "Date", "Size", "Memo", "Notes", "Companions"};

// The page's rows go to the sink in pieces of about this size.
constexpr std::size_t flush_size = 1 << 16;

constexpr std::string_view rows_element_open =
    "<script type=\"application/json\" class=\"song-rows\">";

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

std::string joined_path(std::string_view directory, std::string_view name) {
    std::string out(directory);
    if (!out.empty() && !name.empty() && out.back() != '/') {
        out += '/';
    }
    return out.append(name);
}

std::string table_head(const char* const* headings, std::size_t count) {
    std::string out = "<thead>\n<tr>";
    for (std::size_t i = 0; i < count; ++i) {
        out += "<th scope=\"col\">";
        out += headings[i];
        out += "</th>";
    }
    return out + "</tr>\n</thead>\n";
}

std::string count_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " song" : " songs");
}

std::string page_head(const std::vector<CatalogueRoot>& roots) {
    std::string heading;
    for (const CatalogueRoot& root : roots) {
        heading += heading.empty() ? "" : " ";
        heading += root.shown;
    }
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
        "placeholder=\"words, or &quot;a phrase&quot; (press /)\"></label>\n"
        "<label>Kind <select id=\"kind\"><option value=\"\">all</option></select></label>\n"
        "<label>DOS <select id=\"dos\"><option value=\"\">all</option></select></label>\n"
        "<label><input type=\"checkbox\" id=\"has-memo\"> has a memo</label>\n"
        "<label><input type=\"checkbox\" id=\"has-notes\"> has notes</label>\n"
        "</div>\n";
    page += "<p id=\"count\" class=\"count\" role=\"status\"></p>\n";
    page += "<div id=\"layout\" class=\"layout\">\n";
    page +=
        "<details id=\"folder-panel\" class=\"folders\" hidden>"
        "<summary>Folders</summary>\n<ul id=\"folder-list\" lang=\"ja\"></ul>\n</details>\n";
    page += "<div class=\"table-frame\">\n<table id=\"songs\" hidden>\n";
    page += table_head(script_headings.data(), script_headings.size());
    page += "<tbody id=\"rows\" lang=\"ja\"></tbody>\n</table>\n</div>\n</div>\n";
    // The first of the rows' elements names the fields.
    json fields = json::array();
    for (const std::string& field : row_fields()) {
        fields.push_back(field);
    }
    page += rows_element_open;
    page += "{\"fields\":" + script_json(fields) + ",\n\"rows\":[";
    return page;
}

// The memo's lines without the blanks that end them: the box is drawn to
// its width again.
json trimmed_memo(const json& memo) {
    json out = json::array();
    for (const auto& line : memo) {
        if (line.is_string()) {
            std::string text = line.get<std::string>();
            text.erase(text.find_last_not_of(' ') + 1);
            out.push_back(std::move(text));
        } else {
            out.push_back(line);
        }
    }
    return out;
}

}  // namespace

namespace {

// The root a directory begins with (the longest), and the folder below it;
// `root` is roots.size() for a directory under none, whose `place` is then
// the directory itself.
void find_folder(const std::vector<CatalogueRoot>& roots, std::string_view directory,
                 std::size_t& root, std::string& place) {
    root = roots.size();
    std::string_view found;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const std::string_view shown = roots[i].shown;
        const bool ends_in_slash = !shown.empty() && shown.back() == '/';
        const std::string_view base = ends_in_slash ? shown.substr(0, shown.size() - 1) : shown;
        if (directory == base) {
            root = i;
            found = {};
        } else if (directory.size() > base.size() && directory[base.size()] == '/' &&
                   directory.substr(0, base.size()) == base &&
                   (root == roots.size() || base.size() > roots[root].shown.size())) {
            root = i;
            found = directory.substr(base.size() + 1);
        }
    }
    place = root == roots.size() ? std::string(directory) : std::string(found);
}

// The JSON of a list of values without its brackets.
std::string json_items(const json& values) {
    std::string text = script_json(values);
    return text.substr(1, text.size() - 2);
}

}  // namespace

struct CataloguePage::State {
    std::vector<CatalogueRoot> given;  // as the page began: what prepare() reads
    std::vector<CatalogueRoot> roots;  // and those that rows under none of them added
    PageSink sink;
    int error = 0;
    std::string pending;
    std::size_t rows = 0;
    std::string plain_rows;
    std::map<std::pair<std::size_t, std::string>, std::size_t> folder_index;
    std::vector<std::pair<std::size_t, std::string>> folders;
    // The rows' element in hand: how many rows it holds, and whether it is
    // open; the folders and roots that earlier elements gave.
    std::size_t element_rows = 0;
    bool element_open = true;
    bool script_written = false;
    std::size_t folders_written = 0;
    std::size_t roots_written = 0;

    void write(std::string_view bytes) {
        if (error == 0) {
            error = sink(bytes);
        }
    }
    void flush() {
        write(pending);
        pending.clear();
    }

    // The folder's number, given in the order folders first come.
    std::size_t folder_of(const PreparedRow& row) {
        std::size_t root = row.root;
        std::string place = row.place;
        // Under none of the roots given: under one that an earlier row
        // added, or a root of its own.
        if (root == given.size() && roots.size() > given.size()) {
            find_folder(roots, row.place, root, place);
        }
        if (root == roots.size()) {
            roots.push_back({row.place, row.place});
            place.clear();
        }
        const auto key = std::pair(root, std::move(place));
        const auto [found, added] = folder_index.try_emplace(key, folders.size());
        if (added) {
            folders.push_back(key);
        }
        return found->second;
    }

    // The element's folders and roots are those its rows were the first to
    // name, after the rows; the last says it is. The page's script follows
    // the first element, so that it draws the first rows while the parser
    // is still reading the others.
    void close_element(bool last) {
        json new_folders = json::array();
        for (; folders_written < folders.size(); ++folders_written) {
            const auto& [root, place] = folders[folders_written];
            new_folders.push_back(json::array({root, place}));
        }
        json new_roots = json::array();
        for (; roots_written < roots.size(); ++roots_written) {
            new_roots.push_back(
                json::array({roots[roots_written].shown, roots[roots_written].full}));
        }
        pending += "],\n\"folders\":" + script_json(new_folders) +
                   ",\n\"roots\":" + script_json(new_roots) + (last ? ",\n\"last\":true" : "") +
                   "}</script>\n";
        element_open = false;
        element_rows = 0;
        if (!script_written) {
            pending += "<script>";
            pending += catalogue_script;
            pending += "</script>\n";
            script_written = true;
        }
    }
    void open_element() {
        pending += rows_element_open;
        pending += "{\"rows\":[";
        element_open = true;
    }

    std::string folder_label(std::size_t folder) const {
        const auto& [root, place] = folders[folder];
        if (roots.size() == 1 && !place.empty()) {
            return place;
        }
        return joined_path(roots[root].shown, place);
    }
};

CataloguePage::CataloguePage(std::vector<CatalogueRoot> roots, PageSink sink)
    : state_(std::make_unique<State>()) {
    state_->given = roots;
    state_->roots = std::move(roots);
    state_->sink = std::move(sink);
    state_->pending = page_head(state_->roots);
}

CataloguePage::~CataloguePage() = default;

CataloguePage::PreparedRow CataloguePage::prepare(const json& song) const {
    const std::vector<CatalogueRoot>& roots = state_->given;
    PreparedRow row;
    if (!song.is_object()) {
        return row;
    }
    row.valid = true;
    const std::string_view path = string_field(song, "path");
    const std::size_t slash = path.rfind('/');
    find_folder(roots, slash == std::string_view::npos ? std::string_view() : path.substr(0, slash),
                row.root, row.place);
    const std::string folder_path =
        row.root == roots.size() ? row.place : joined_path(roots[row.root].shown, row.place);
    json before = json::array();
    json after = json::array();
    bool past_folder = false;
    for (const std::string& name : row_fields()) {
        if (name == "folder") {
            past_folder = true;
            continue;
        }
        json& values = past_folder ? after : before;
        const auto found = song.find(name);
        if (name == "path") {
            if (path == joined_path(folder_path, string_field(song, "name"))) {
                values.push_back(nullptr);
            } else {
                values.push_back(path);
            }
        } else if (found == song.end() ||
                   (name == "dos_name" && *found == song.value("name", json())) ||
                   (name == "companions" && found->empty())) {
            // The DOS name where it is the host name, and no companions,
            // the script takes from an empty field.
            values.push_back(nullptr);
        } else if (name == "memo" && found->is_array()) {
            values.push_back(trimmed_memo(*found));
        } else {
            values.push_back(*found);
        }
    }
    while (!after.empty() && after.back().is_null()) {
        after.erase(after.size() - 1);
    }
    row.head = "[" + json_items(before) + (before.empty() ? "" : ",");
    row.tail = (after.empty() ? "" : "," + json_items(after)) + "]";
    const bool unread = song.contains("error");
    std::string size;
    if (const auto found = song.find("size"); found != song.end() && found->is_number_integer()) {
        size = std::to_string(found->get<std::int64_t>());
    }
    const std::array<std::string, column_headings.size() - 1> cells = {
        std::string(string_field(song, "name")),
        unread ? std::string("not read") : std::string(string_field(song, "kind_name")),
        std::string(unread ? string_field(song, "error") : string_field(song, "title")),
        std::string(string_field(song, "date")),
        size,
    };
    for (const auto& cell : cells) {
        row.plain_cells += "<td>";
        row.plain_cells += html_text(cell);
        row.plain_cells += "</td>";
    }
    return row;
}

void CataloguePage::add(const json& song) { add(prepare(song)); }

void CataloguePage::add(const PreparedRow& row) {
    State& state = *state_;
    if (!row.valid) {
        return;
    }
    const std::size_t folder = state.folder_of(row);
    if (!state.element_open) {
        state.open_element();
    }
    state.pending += state.element_rows == 0 ? "\n" : ",\n";
    state.pending += row.head;
    state.pending += std::to_string(folder);
    state.pending += row.tail;
    if (++state.element_rows == (state.script_written ? rows_per_element : rows_in_first_element)) {
        state.close_element(false);
    }
    if (state.rows < static_row_limit) {
        state.plain_rows += "<tr class=\"song\"><td>";
        state.plain_rows += html_text(state.folder_label(folder));
        state.plain_rows += "</td>";
        state.plain_rows += row.plain_cells;
        state.plain_rows += "</tr>\n";
    }
    ++state.rows;
    if (state.pending.size() >= flush_size) {
        state.flush();
    }
}

int CataloguePage::finish() {
    State& state = *state_;
    if (!state.element_open) {
        state.open_element();
    }
    state.close_element(true);
    // Without scripts the plain table stands in the page; with scripts on, a
    // browser takes a noscript element's content as text and builds none of
    // its rows, so a large collection's first screen does not wait for them.
    state.pending +=
        "<noscript>\n<p id=\"plain-count\" class=\"count\">" + count_text(state.rows) + "</p>\n";
    if (state.rows > static_row_limit) {
        state.pending += "<p class=\"notice\">Without scripts the table shows the first " +
                         std::to_string(static_row_limit) + " of " + count_text(state.rows) +
                         ".</p>\n";
    }
    state.pending += "<div class=\"table-frame\">\n<table>\n" +
                     table_head(column_headings.data(), column_headings.size());
    state.pending += "<tbody id=\"plain-rows\" lang=\"ja\">\n";
    state.pending += state.plain_rows;
    state.pending += "</tbody>\n</table>\n</div>\n</noscript>\n</body>\n</html>\n";
    state.flush();
    return state.error;
}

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

std::string make_catalogue_page(const json& songs, const std::vector<CatalogueRoot>& roots) {
    std::vector<const json*> rows;
    if (songs.is_array()) {
        for (const auto& row : songs) {
            if (row.is_object()) {
                rows.push_back(&row);
            }
        }
    }
    // By folder and then by name, a folder's path compared part by part so
    // that each folder comes right before the ones below it.
    const auto key = [](const json* row) {
        const std::string_view path = string_field(*row, "path");
        const std::size_t slash = path.rfind('/');
        std::vector<std::string_view> parts;
        std::string_view directory =
            slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        while (!directory.empty()) {
            const std::size_t next = directory.find('/');
            parts.push_back(directory.substr(0, next));
            directory =
                next == std::string_view::npos ? std::string_view() : directory.substr(next + 1);
        }
        return std::pair(parts, string_field(*row, "name"));
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const json* a, const json* b) { return key(a) < key(b); });
    std::string page;
    CataloguePage writer(roots, [&page](std::string_view bytes) {
        page += bytes;
        return 0;
    });
    for (const json* row : rows) {
        writer.add(*row);
    }
    static_cast<void>(writer.finish());
    return page;
}

}  // namespace catalogue
