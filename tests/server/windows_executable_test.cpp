// The Windows executable as it is shipped, when the tests run it under Wine: a windowed
// program without debug sections (they lie beside it), which still writes its address and
// its errors to the streams it was started with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/booth_process.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

// What the tests need of a PE image: its subsystem and its sections' names and contents.
struct PortableExecutable {
    std::uint16_t subsystem = 0;
    struct Section {
        std::string name;
        std::string contents;
    };
    std::vector<Section> sections;

    const Section* section(const std::string& name) const {
        for (const auto& s : sections) {
            if (s.name == name) {
                return &s;
            }
        }
        return nullptr;
    }
};

template <typename T>
T readAt(const std::string& bytes, std::size_t at) {
    T value{};
    if (at + sizeof value > bytes.size()) {
        throw std::runtime_error("PE image cut short");
    }
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

PortableExecutable readPortableExecutable(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.substr(0, 2) != "MZ") {
        throw std::runtime_error("no MZ header: " + path.string());
    }
    auto pe = readAt<std::uint32_t>(bytes, 0x3c);
    if (bytes.substr(pe, 4) != std::string("PE\0\0", 4)) {
        throw std::runtime_error("no PE signature: " + path.string());
    }
    std::size_t header = pe + 4;
    auto sectionCount = readAt<std::uint16_t>(bytes, header + 2);
    auto symbolTable = readAt<std::uint32_t>(bytes, header + 8);
    auto symbolCount = readAt<std::uint32_t>(bytes, header + 12);
    auto optionalSize = readAt<std::uint16_t>(bytes, header + 16);
    std::size_t optional = header + 20;
    PortableExecutable image;
    // The subsystem field lies at the same offset in the 32- and 64-bit optional headers.
    image.subsystem = readAt<std::uint16_t>(bytes, optional + 68);
    // Names longer than eight characters are "/offset" into the string table after the
    // symbols.
    std::size_t strings = std::size_t{symbolTable} + std::size_t{symbolCount} * 18;
    std::size_t table = optional + optionalSize;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        std::size_t entry = table + i * 40;
        std::string name(bytes.data() + entry, strnlen(bytes.data() + entry, 8));
        if (name.starts_with('/') && symbolTable != 0) {
            std::size_t at = strings + std::stoul(name.substr(1));
            name = std::string(bytes.c_str() + at);
        }
        auto rawSize = readAt<std::uint32_t>(bytes, entry + 16);
        auto rawAt = readAt<std::uint32_t>(bytes, entry + 20);
        image.sections.push_back({name, bytes.substr(rawAt, rawSize)});
    }
    return image;
}

constexpr std::uint16_t windowsGuiSubsystem = 2;

TEST(WindowsExecutable, IsAWindowedProgramWithItsDebugInformationBesideIt) {
    if (!wineBooth()) {
        GTEST_SKIP() << "the tests run the Linux booth";
    }
    const auto& executable = wineBooth()->executable;
    PortableExecutable shipped = readPortableExecutable(executable);
    // No console window beside the booth.
    EXPECT_EQ(shipped.subsystem, windowsGuiSubsystem);
    ASSERT_NE(shipped.section(".text"), nullptr);
    ASSERT_NE(shipped.section(".rodata.y4_dist_0"), nullptr) << "long section names unread";
    for (const auto& section : shipped.sections) {
        EXPECT_FALSE(section.name.starts_with(".debug")) << section.name;
    }
    // The debug link names the file beside it, which holds what was taken out.
    const auto* link = shipped.section(".gnu_debuglink");
    ASSERT_NE(link, nullptr);
    std::string linked(link->contents.c_str());
    EXPECT_EQ(linked, executable.filename().string() + ".debug");
    PortableExecutable debug = readPortableExecutable(executable.parent_path() / linked);
    EXPECT_NE(debug.section(".debug_info"), nullptr);
    EXPECT_NE(debug.section(".debug_line"), nullptr);
}

// Started with streams of its own (as from a console, or a test), the windowed booth writes
// its page address to standard output and its failures to standard error.
TEST(WindowsExecutable, WritesItsAddressAndErrorsToTheStreamsItWasGiven) {
    if (!wineBooth()) {
        GTEST_SKIP() << "the tests run the Linux booth";
    }
    BoothProcess booth;
    EXPECT_TRUE(std::regex_match(booth.pageAddress(),
                                 std::regex("^http://127\\.0\\.0\\.1:41876/#[A-Za-z0-9_-]{43}$")))
        << booth.pageAddress();
    BoothProcess second({.waitForAddress = false});
    auto code = second.waitForExit(60s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_TRUE(second.errorOutput().starts_with("Y4 Ruzodir: Fotobåsets port används redan."))
        << second.errorOutput();
    EXPECT_EQ(booth.terminate(), 0);
}

}  // namespace
}  // namespace y4::test
