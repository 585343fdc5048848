#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "printing/print_script.h"

namespace y4 {

// The longest queue name the service takes from a request.
inline constexpr std::size_t queueNameLimit = 256;
// What a request that needs a printer hears while none is chosen.
inline constexpr std::string_view choosePrinterFirst = "Välj en skrivare.";

// The printer queue the operator chose, and the queues seen in the latest listing of this
// run. A queue can be printed on only once a listing has shown it. The choice, the listing
// and the file's place are private and read and written only while `mu_` is held.
class PrinterSelection {
  public:
    // Set up before serving starts: the script that lists the queues.
    PrintScript script = carriedPrintScript();

    // No choice and no place to keep one.
    PrinterSelection() = default;
    // The choice saved at `location`, loaded as `load` does.
    explicit PrinterSelection(std::filesystem::path location) { load(std::move(location)); }

    // Takes the file location (printer.json; empty when there is no place to keep it) and
    // loads the saved choice: a file that cannot be read or does not hold one JSON text
    // leaves no choice.
    void load(std::filesystem::path location);

    // Lists the usable queues in byte order, the chosen one moved to the front. Fails with
    // the text to show when the list script fails or answers something unexpected.
    Result<std::vector<std::string>> queues();
    // True when `queue` is the chosen queue and the latest listing showed it.
    bool permits(std::string_view queue) const;
    // Makes `queue` the choice and writes it to the file; fails when the latest listing did
    // not show it or the file cannot be written (the old choice stays then).
    Result<> save(std::string_view queue);

    // The chosen queue (empty: none yet), and the queues of the latest listing.
    std::string selected() const;
    std::vector<std::string> available() const;

  private:
    mutable std::mutex mu_;
    std::filesystem::path path_;
    std::string selected_;
    std::vector<std::string> available_;
};

// The queue names in the list script's output: one JSON array of texts (null: none).
Result<std::vector<std::string>> parseQueueList(std::string_view output);

}  // namespace y4
