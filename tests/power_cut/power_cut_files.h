#pragma once

// Reading back what a power cut left.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace y4::test {

// Every name below a folder with the text of each file, sorted; folders end in "/" and have
// no text. The file system's control file is left out.
using Tree = std::vector<std::pair<std::string, std::string>>;

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline Tree treeOf(const std::filesystem::path& root) {
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = std::filesystem::relative(entry.path(), root).generic_string();
        if (name == ".power-cut") {
            continue;
        }
        if (entry.is_directory()) {
            tree.emplace_back(name + "/", "");
        } else {
            tree.emplace_back(name, readText(entry.path()));
        }
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

}  // namespace y4::test
