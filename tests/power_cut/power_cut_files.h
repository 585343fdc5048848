#pragma once

// Reading back what a power cut left.
#include <algorithm>
#include <cstdint>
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

// The tree as lines of names with the size and a checksum of each file, for messages: the
// pictures' bytes themselves would bury the difference.
inline std::string describe(const Tree& tree) {
    std::string text;
    for (const auto& [name, bytes] : tree) {
        std::uint64_t sum = 1469598103934665603ULL;
        for (unsigned char c : bytes) {
            sum = (sum ^ c) * 1099511628211ULL;
        }
        text += "\n  " + name;
        if (!name.ends_with("/")) {
            text += " (" + std::to_string(bytes.size()) + " bytes, " +
                    std::to_string(sum % 100000) + ")";
        }
    }
    return tree.empty() ? "(nothing)" : text;
}

}  // namespace y4::test
