// Writes the pictures of the gallery benchmarks into a folder: a realistic series (three
// 1008 × 567 shots and a 1200 × 1800 sheet at quality 95, a 352 × 198 thumb) and, in
// "big/", a series of about 40 MiB.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bench/bench_jpegs.h"

namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    using y4::bench::photoJpeg;
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "big");
    const std::string shot = photoJpeg(1008, 567, 95);
    const std::string sheet = photoJpeg(1200, 1800, 95);
    const std::string thumb = photoJpeg(352, 198, 90);
    for (const char* name : {"shot1", "shot2", "shot3"}) {
        write(dir / (std::string(name) + ".jpg"), shot);
        write(dir / "big" / (std::string(name) + ".jpg"), y4::bench::paddedJpeg(shot, 10'300'000));
    }
    write(dir / "sheet.jpg", sheet);
    write(dir / "thumb.jpg", thumb);
    write(dir / "big" / "sheet.jpg", y4::bench::paddedJpeg(sheet, 10'300'000));
    write(dir / "big" / "thumb.jpg", thumb);
    return 0;
}
