// In-process costs of the gallery's heavier requests: a thumbnail made on request from a
// 1200 × 1800 sheet, and one list page over a gallery of 10,000 series.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "admin/admin.h"
#include "bench/bench_jpegs.h"
#include "gallery/gallery.h"
#include "gallery/thumbnail.h"

namespace {

namespace fs = std::filesystem;

void BM_ThumbnailOfSheet(benchmark::State& state) {
    // Made once before the loop, so the time covers decoding, shrinking and encoding but not the
    // making of the sheet.
    const std::string sheet = y4::bench::photoJpeg(1200, 1800, 95);
    for (auto _ : state) {
        auto decoded = y4::decodeJpegImage(sheet);
        auto encoded = y4::encodeJpegImage(y4::nearestThumbnail(*decoded), y4::thumbnailQuality);
        benchmark::DoNotOptimize(encoded->data());
    }
}
BENCHMARK(BM_ThumbnailOfSheet)->Unit(benchmark::kMillisecond);

// A gallery folder holding `count` series folders, removed at the end of the run.
class BigGallery {
  public:
    explicit BigGallery(int count) {
        // mkdtemp writes the final name over the X's, so it needs this writable string.
        std::string pattern = (fs::temp_directory_path() / "y4-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::path series = root_ / "Y4 Ruzodir" / "Serier";
        fs::create_directories(series);
        for (int i = 0; i < count; ++i) {
            // 36 characters in groups of 8-4-4-4-12, and the terminating null.
            char id[37];
            // The unsigned product wraps at 32 bits and scatters the leading digits, so names do
            // not sort in creation order: 1 gives 9e3779b1, but 2 gives 3c6ef362. The plain `i` at
            // the end keeps each name unique.
            std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", i * 2654435761u, i);
            fs::create_directory(series / id);
        }
    }
    ~BigGallery() { fs::remove_all(root_); }
    const fs::path& pictures() const { return root_; }

  private:
    fs::path root_;
};

void BM_ListPageOf10000Series(benchmark::State& state) {
    // Declared before the gallery and so destroyed after it, because the gallery's lambda refers
    // to this folder.
    BigGallery big(10'000);
    y4::AdminAccess admin;
    // The same identifier as in the cookie below, which makes the requests the operator's. It
    // holds for one session length from here, however often it is used.
    admin.openSession("bench");
    y4::PhotoGallery gallery([&] { return y4::Result<fs::path>(big.pictures()); }, admin, "");
    y4::http::Headers headers;
    headers.add("Cookie", "Y4Admin=bench");
    const std::string target = "/api/gallery/series?offset=" + std::to_string(state.range(0));
    for (auto _ : state) {
        y4::http::Request request("GET", target, headers, nullptr);
        y4::http::Response page = gallery.list(request);
        if (page.status != 200) {
            // This only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError("the list failed");
            break;
        }
        benchmark::DoNotOptimize(page.body.data());
    }
}
// Compares the start of the list with its far end, where 16 of the 10,000 series remain.
BENCHMARK(BM_ListPageOf10000Series)->Arg(0)->Arg(9984)->Unit(benchmark::kMillisecond);

// A request body held in memory, handed out in network-sized pieces.
class MemoryBody final : public y4::http::RequestStream {
  public:
    // Keeps a reference, so the text must outlive the stream.
    explicit MemoryBody(const std::string& body) : body_(body) {}
    y4::Result<std::size_t> readBody(std::span<char> into) override {
        // With a large enough buffer, a body of 150,000 bytes comes as 65,536, 65,536 and 18,928;
        // after that the count is 0, which marks the end.
        std::size_t count = std::min({into.size(), std::size_t{65536}, body_.size() - at_});
        std::copy_n(body_.data() + at_, count, into.data());
        at_ += count;
        return count;
    }
    bool clientGone() override { return false; }
    void pushOut(y4::http::Response&) override {}

  private:
    const std::string& body_;
    std::size_t at_ = 0;
};

void BM_SeriesIntake(benchmark::State& state) {
    BigGallery gallery(0);
    y4::AdminAccess admin;
    y4::PhotoGallery photos([&] { return y4::Result<fs::path>(gallery.pictures()); }, admin,
                            "bench");
    std::string body;
    for (auto [name, width, height, quality] :
         {std::tuple{"shot1", 1008, 567, 95}, std::tuple{"shot2", 1008, 567, 95},
          std::tuple{"shot3", 1008, 567, 95}, std::tuple{"sheet", 1200, 1800, 95},
          std::tuple{"thumb", 352, 198, 90}}) {
        // The delimiter is "--" and the boundary `b` named in the Content-Type below. The line
        // break after each picture belongs to the next delimiter, not to the picture.
        body += std::string("--b\r\nContent-Disposition: form-data; name=\"") + name +
                "\"\r\n\r\n" + y4::bench::photoJpeg(width, height, quality) + "\r\n";
    }
    body += "--b--\r\n";
    y4::http::Headers headers;
    headers.add("Origin", "http://127.0.0.1:41876");
    headers.add("X-Y4-Token", "bench");
    headers.add("Content-Type", "multipart/form-data; boundary=b");
    int serial = 0;
    for (auto _ : state) {
        char id[37];
        // Each pass posts a new series. The count restarts when the library calls this function
        // again, but so does the folder.
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", serial++);
        // A stream is spent once read, so a shared one would give the second pass an empty body.
        MemoryBody stream(body);
        y4::http::Request request("POST", std::string("/api/gallery/series?id=") + id, headers,
                                  &stream);
        if (photos.capture(request).status != 204) {
            state.SkipWithError("the intake failed");
            break;
        }
    }
    // Counts the whole posted body, multipart framing included, for the reported throughput.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_SeriesIntake)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
