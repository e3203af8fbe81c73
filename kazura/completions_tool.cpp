// Writes kazura's completion script for one shell into a file, at build
// time: kazura_completions bash|zsh|fish FILE.
#include <fstream>
#include <iostream>
#include <string>

#include "kazura/completions.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kazura_completions bash|zsh|fish FILE\n";
        return 2;
    }
    const std::string script = kazura::completion_script(argv[1]);
    if (script.empty()) {
        std::cerr << "kazura_completions: " << argv[1] << ": no such shell\n";
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << script;
    out.close();
    if (!out) {
        std::cerr << "kazura_completions: " << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
