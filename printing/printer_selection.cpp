/*
 * Keeps the operator's printer choice and the latest list of queues, and decides from both whether
 * a queue may be printed on. A listing runs the script, parses its JSON and replaces the stored
 * list under the lock. A saved choice is loaded from a file but permits nothing until a listing
 * has shown that queue, so a listing must come before printing or saving. Callers get copies of
 * the state, which may be out of date once the lock is released.
 */
#include "printing/printer_selection.h"
#include "platform/platform_texts.h"

#include <algorithm>
#include <boost/json.hpp>

#include "config/config_files.h"
#include "http/answers.h"

namespace y4 {

namespace {

constexpr std::string_view listFailed = platformTexts.printerListFailed;
constexpr std::string_view unexpectedList = platformTexts.printerListUnexpected;

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    // The last position is inclusive, hence the 1: for two spaces, "[]" and a line break, first is
    // 2 and last is 3, which gives 2 characters.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

Result<std::vector<std::string>> parseQueueList(std::string_view output) {
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(trimmed(output), ec);
    if (ec) {
        return fail(std::string(unexpectedList));
    }
    std::vector<std::string> names;
    // null is a valid empty list; any other value that is not an array fails.
    if (value.is_null()) {
        return names;
    }
    if (!value.is_array()) {
        return fail(std::string(unexpectedList));
    }
    for (const auto& element : value.get_array()) {
        if (!element.is_string()) {
            // One element of the wrong type rejects the whole list, so a partial listing is never
            // taken for the real one.
            return fail(std::string(unexpectedList));
        }
        names.emplace_back(element.get_string());
    }
    return names;
}

Result<std::vector<std::string>> PrinterSelection::queues() {
    // The script runs without the lock: listings may overlap, the last to finish wins.
    ShellOutcome listed = shell(script, "list", "", "");
    if (!listed.status) {
        return fail(std::string(listFailed));
    }
    auto names = parseQueueList(listed.output);
    if (!names) {
        // Both failures return before the lock is taken, so the previous listing stays in force.
        return names;
    }
    std::sort(names->begin(), names->end());

    std::lock_guard lock(mu_);
    available_ = *names;
    // With no queues the choice is left alone, so it becomes usable again when a later listing
    // shows it.
    if (available_.empty()) {
        return available_;
    }
    // With no saved choice, the first name in byte order is taken: a listing of "B" and "A"
    // selects "A". A choice that is merely missing from the list is not replaced.
    if (selected_.empty()) {
        selected_ = available_.front();  // in memory only; the file keeps what was saved
    }
    auto chosen = std::find(available_.begin(), available_.end(), selected_);
    if (chosen != available_.end()) {
        std::iter_swap(available_.begin(), chosen);
    }
    return available_;
}

bool PrinterSelection::permits(std::string_view queue) const {
    std::lock_guard lock(mu_);
    // A choice loaded from the file is not enough, as its queue may have been removed since;
    // before the first listing the result is false for every queue.
    return queue == selected_ &&
           std::find(available_.begin(), available_.end(), queue) != available_.end();
}

Result<> PrinterSelection::save(std::string_view queue) {
    // Held while the file is written, so that a choice and a listing never interleave.
    std::lock_guard lock(mu_);
    if (queue.empty() ||
        std::find(available_.begin(), available_.end(), queue) == available_.end()) {
        return fail("the queue was not in the latest listing");
    }
    // The file holds the name as one JSON text.
    if (auto written = saveJsonFile(path_, boost::json::string(queue)); !written) {
        return written;
    }
    selected_ = queue;
    return {};
}

void PrinterSelection::load(std::filesystem::path location) {
    std::string saved;
    // The file is read before the lock is taken; an unreadable file or a value that is not a
    // string leaves the text empty, which means no choice.
    if (auto value = loadJsonFile(location); value && value->is_string()) {
        saved = value->get_string();
    }
    std::lock_guard lock(mu_);
    path_ = std::move(location);
    selected_ = std::move(saved);
}

std::string PrinterSelection::selected() const {
    std::lock_guard lock(mu_);
    return selected_;
}

std::vector<std::string> PrinterSelection::available() const {
    std::lock_guard lock(mu_);
    return available_;
}

}  // namespace y4
