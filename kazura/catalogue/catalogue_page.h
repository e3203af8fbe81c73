// The catalogue page: one self-contained HTML file that lists a collection's
// songs, to browse and search in any browser without a server. The rows are
// embedded as JSON; the page's own script draws, searches, filters and sorts
// them, and with scripts off the same rows stand in a plain table.
#ifndef KZR_CATALOGUE_CATALOGUE_PAGE_H
#define KZR_CATALOGUE_CATALOGUE_PAGE_H

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace catalogue {

// Past this many songs the plain table holds only the first ones; the script
// draws every row, and past this many draws them as they scroll into view.
inline constexpr std::size_t static_row_limit = 3000;

// The whole page. `songs` is an array of objects as `kazura show --json`
// writes them (path, folder, name, kind, kind_name, title, memo, ...); a file
// that is no song or could not be read has `error`, its one-line reason,
// beside folder and name. `heading` says what the page lists (the
// directories given). Texts are UTF-8; what is not shows as U+FFFD.
[[nodiscard]] std::string make_catalogue_page(const nlohmann::json& songs,
                                              std::string_view heading);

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
