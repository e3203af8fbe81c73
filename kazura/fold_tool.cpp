// The folding of kazura find for the tests that hold it against the
// catalogue page's: texts separated by NUL bytes on standard input, each
// folded, separated the same way, on standard output.
#include <iostream>
#include <iterator>
#include <string>

#include "kazura/fold.h"

int main() {
    const std::string input((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
    std::string output;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\0', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        output.append(kazura::fold_text(std::string_view(input).substr(start, end - start)));
        output.push_back('\0');
        start = end + 1;
    }
    std::cout << output;
    return std::cout ? 0 : 1;
}
