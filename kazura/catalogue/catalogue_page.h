// The catalogue page: one self-contained HTML file that lists a collection's
// songs, to browse and search in any browser without a server. The rows are
// embedded as JSON, one line each, in elements of a few thousand rows, each
// with the folders that its rows are the first to name; the page's own
// script, which follows the first element, draws, searches, filters and
// sorts them, and with scripts off the first rows stand in a plain table.
#ifndef KZR_CATALOGUE_CATALOGUE_PAGE_H
#define KZR_CATALOGUE_CATALOGUE_PAGE_H

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

// Past this many songs the plain table holds only the first ones; the
// script's table takes every row.
inline constexpr std::size_t static_row_limit = 3000;

// The rows stand in elements of this many, each a JSON text of its own, so
// that a browser parses the page and the rows an element at a time: the
// first screen is drawn from the first element, short enough to be read at
// once, while the rest still come.
inline constexpr std::size_t rows_in_first_element = 300;
inline constexpr std::size_t rows_per_element = 2000;

// A directory the page lists, as the user gave it and as its full path. A
// song's folder is shown relative to the root its path begins with.
struct CatalogueRoot {
    std::string shown;
    std::string full;
};

// Takes the page's bytes in order: 0, or an errno value that ends the page.
using PageSink = std::function<int(std::string_view)>;

// The page written as its rows come, so that no more than a few of them are
// held at a time: the head at once, each row as it is added, the rest on
// finish(). The rows stand in the order they are added, which is to be by
// folder (each folder before the ones below it) and then by name.
class CataloguePage {
public:
    CataloguePage(std::vector<CatalogueRoot> roots, PageSink sink);
    ~CataloguePage();
    CataloguePage(const CataloguePage&) = delete;
    CataloguePage& operator=(const CataloguePage&) = delete;

    // One song, an object as `kazura show --json` writes it (path, name,
    // kind, kind_name, title, memo, ...); a file that is no song or could
    // not be read has `error`, its one-line reason. Its `path` begins with
    // its root's shown text. Set by the catalogue: `left_out` (true: past the
    // 800th song its folder's index holds) and `unseen` (why DOS never sees
    // the name); `archive`, the archive a song was read from. Texts are
    // UTF-8; what is not shows as U+FFFD.
    void add(const nlohmann::json& song);

    // A row made ready for the page but for its folder's number, which only
    // the order of the rows decides: prepare() may run on several threads at
    // once (while nothing else is called), and the rows are then added in
    // order on one.
    struct PreparedRow {
        bool valid = false;  // the song was an object
        std::size_t root = 0;
        std::string place;        // the folder below the root, or its own path under none
        std::string head;         // the row's JSON up to the folder's number...
        std::string tail;         // ...and after it
        std::string plain_cells;  // the plain table's cells after the folder's
    };
    [[nodiscard]] PreparedRow prepare(const nlohmann::json& song) const;
    void add(const PreparedRow& row);
    // The rest of the page: 0, or the first errno value of the sink.
    [[nodiscard]] int finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole page of `songs` (an array of song objects), sorted by folder and
// name first; `roots` as above.
[[nodiscard]] std::string make_catalogue_page(const nlohmann::json& songs,
                                              const std::vector<CatalogueRoot>& roots);

// `text` as HTML character data or an attribute value: markup characters as
// references, and the code points an HTML parser rejects (controls other than
// white space, noncharacters) and bytes that are not UTF-8 as U+FFFD.
[[nodiscard]] std::string html_text(std::string_view text);

// `value` as JSON that can stand inside a script element: "<", ">" and "&"
// escaped, so no text can end the element or open a comment, and the code
// points an HTML parser rejects escaped too (JSON.parse gives them back).
[[nodiscard]] std::string script_json(const nlohmann::json& value);

}  // namespace catalogue

#endif  // KZR_CATALOGUE_CATALOGUE_PAGE_H
