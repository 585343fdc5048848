#pragma once

// Reading what a test's helper programs wrote: a whole file, or its lines.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace y4::test {

// The whole file ("" when it is missing).
inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Its lines without their line breaks (none when it is missing).
inline std::vector<std::string> linesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace y4::test
