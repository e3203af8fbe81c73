// Writes the catalogue page of the songs given as JSON Lines on standard
// input (one object a line, as `kazura show --json` writes them) to standard
// output; the arguments are the page's roots, each its own full path.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kazura/catalogue/catalogue_page.h"

// A test tool: running out of memory may end it as an uncaught exception does.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    nlohmann::json songs = nlohmann::json::array();
    std::string line;
    int line_number = 0;
    while (std::getline(std::cin, line)) {
        ++line_number;
        if (line.empty()) {
            continue;
        }
        nlohmann::json song = nlohmann::json::parse(line, nullptr, false);
        if (song.is_discarded() || !song.is_object()) {
            std::cerr << "catalogue_page_tool: line " << line_number << ": not a JSON object\n";
            return 1;
        }
        songs.push_back(std::move(song));
    }
    std::vector<catalogue::CatalogueRoot> roots;
    for (int i = 1; i < argc; ++i) {
        roots.push_back({argv[i], argv[i]});
    }
    std::cout << catalogue::make_catalogue_page(songs, roots);
    return std::cout.flush() ? 0 : 1;
}
