/*
 * Runs the booth window as a child process and turns its life into one result. runBoothWindow
 * builds the command; superviseWindow starts it, hands over the address and then loops in short
 * slices over the child's news, the quit signal and the readiness deadline. WatchedChild passes
 * standard output to ReadinessLine and standard error to shortDiagnostic. Once the child ends by
 * itself, endResult picks the outcome from readiness, exit status and the collected error text.
 */
#include "display/window_supervisor.h"
#include "platform/platform_texts.h"

#include <algorithm>

#include "display/child_process.h"
#include "display/display_late.h"
#include "display/display_pulse.h"

namespace y4 {

namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the quit signal is looked at while the child runs.
constexpr milliseconds watchSlice{20};

constexpr std::string_view addressRefused = "Fotofönstret kunde inte ta emot startadressen.";
constexpr std::string_view notReadyInTime = platformTexts.windowNotReady;
// Ends in a space because the child's own text is appended to it.
constexpr std::string_view failedWithText = "Fotofönstret kunde inte visa gästläget. ";
constexpr std::string_view closedBeforeReady = "Fotofönstret stängdes innan gästläget kunde visas.";

// Rounds up, so 0.4 ms left becomes a wait of 1 ms; rounding down would give 0 and make the
// callers spin until the deadline. A deadline already past gives 0, not a negative wait.
milliseconds until(SteadyClock::time_point deadline) {
    auto left = std::chrono::ceil<milliseconds>(deadline - SteadyClock::now());
    return std::max(left, milliseconds(0));
}

// One child under watch: its first output line and the end of its error output.
struct WatchedChild {
    ChildProcess process;
    ReadinessLine readiness;
    shortDiagnostic diagnostic;
    bool errorsEnded = false;

    void take(const ChildNews& news) {
        if (!readiness.finished()) {
            readiness.feed(news.output);
            // Comes after the feed, so a line that arrives together with the end of output still
            // counts. Output that ends without a line feed leaves the child not ready.
            if (news.outputEnded) {
                readiness.endOfData();
            }
            if (readiness.finished()) {
                process.closeOutput();  // later output is not read
            }
        }
        diagnostic.write(news.errorOutput);
        errorsEnded = errorsEnded || news.errorEnded;
    }

    // Waits up to `timeout`; true once the child has ended.
    bool watch(milliseconds timeout) {
        ChildNews news = process.waitForNews(timeout, readiness.wanted());
        take(news);
        return news.ended;
    }

    // After the end: the rest of standard error, for at most `grace`.
    void drainErrors(milliseconds grace) {
        // A helper process that inherited standard error can hold it open after the child has
        // gone, so the wait for its end needs a limit.
        auto deadline = SteadyClock::now() + grace;
        while (!errorsEnded && SteadyClock::now() < deadline) {
            take(process.waitForNews(std::min(until(deadline), watchSlice), 0));
        }
    }

    // Closes the child's input; terminates it when it has not ended after `grace`.
    void stop(milliseconds grace) {
        // The end of input is the stop request: the window child reads its input until then and
        // raises its own stop signal. Watching while waiting keeps standard error drained, so the
        // child does not block on a full pipe.
        process.closeInput();
        auto deadline = SteadyClock::now() + grace;
        bool ended = false;
        while (!ended && SteadyClock::now() < deadline) {
            ended = watch(std::min(until(deadline), watchSlice));
        }
        if (!ended) {
            process.terminate();
        }
    }
};

Result<> endResult(WatchedChild& child, bool ready, milliseconds grace) {
    // Must come before the text is read: the last error bytes can arrive after the child's end,
    // and `text` below is a view into the same buffer.
    child.drainErrors(grace);
    // Both are needed: a child that exits with 0 but was never ready is still a failure.
    if (ready && child.process.exitStatus() == 0) {
        return {};
    }
    std::string_view text = trimmed(child.diagnostic.buffer);
    if (text == platformTexts.windowSilentAfterReload) {
        return failLate(std::string(failedWithText) + std::string(text));
    }
    if (!text.empty()) {
        return fail(std::string(failedWithText) + std::string(text));
    }
    return fail(std::string(closedBeforeReady));
}

}  // namespace

std::size_t shortDiagnostic::write(std::string_view bytes) {
    // Only the tail of a long run matters: of 3000 bytes, those from offset 952 on replace the
    // whole buffer.
    if (bytes.size() >= limit) {
        buffer.assign(bytes.substr(bytes.size() - limit));
        return bytes.size();
    }
    if (buffer.size() + bytes.size() > limit) {
        // Drops just enough of the oldest bytes: with 2000 held and 100 new, 52 go and the buffer
        // ends at exactly 2048.
        buffer.erase(0, buffer.size() + bytes.size() - limit);
    }
    buffer.append(bytes);
    return bytes.size();
}

void ReadinessLine::feed(std::string_view bytes) {
    if (finished_) {
        return;
    }
    // Cannot wrap below zero, since an unfinished line holds fewer than 256 bytes. With 250 seen,
    // only 6 of 10 new bytes are looked at.
    bytes = bytes.substr(0, limit - seen_.size());
    auto lineFeed = bytes.find('\n');
    if (lineFeed != std::string_view::npos) {
        seen_.append(bytes.substr(0, lineFeed));
        finished_ = true;
        // Trimming lets a line ending in a carriage return match too.
        ready_ = trimmed(seen_) == readyLine;
        return;
    }
    seen_.append(bytes);
    finished_ = seen_.size() >= limit;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\v\f\r";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    // For "  ab " first is 2 and the last is 3, so the length is 2. The result points into the
    // caller's bytes and must not outlive them.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::vector<std::string> windowChildEnvironment(const std::vector<std::string>& current) {
    const std::string prefix = std::string(browserArgumentsVariable) + "=";
    std::vector<std::string> entries;
    std::string operatorValue;
    bool seen = false;
    for (const auto& entry : current) {
        // The prefix includes "=", so a variable whose longer name merely begins the same is kept.
        // The first matching entry supplies the value and later duplicates are dropped.
        if (entry.starts_with(prefix)) {
            if (!seen) {
                operatorValue = entry.substr(prefix.size());
                seen = true;
            }
            continue;
        }
        entries.push_back(entry);
    }
    // The trimmed view points into a temporary that lasts until the end of this statement, so it
    // is copied into a string here. With no operator value, trimming removes the leading space.
    entries.push_back(prefix + std::string(trimmed(operatorValue + " --disable-gpu")));
    return entries;
}

Result<> superviseWindow(const ChildCommand& command, const std::string& pageAddress,
                         const QuitSignal& quit, milliseconds readinessLimit,
                         milliseconds stopGrace) {
    auto started = Y4_TRY(ChildProcess::start(command));
    WatchedChild child{std::move(started), {}, {}};
    // The child reads up to the line feed. Its input stays open afterwards, because closing it
    // would stop the window.
    if (!child.process.writeInput(pageAddress + "\n")) {
        child.stop(stopGrace);
        return fail(std::string(addressRefused));
    }
    const auto readinessDeadline = SteadyClock::now() + readinessLimit;
    bool ready = false;
    for (;;) {
        displayPulse().beat();
        // Before readiness the slice shrinks with the deadline: 7 ms left means a wait of 7 ms,
        // not 20.
        milliseconds slice = ready ? watchSlice : std::min(watchSlice, until(readinessDeadline));
        bool ended = child.watch(slice);
        // Updated before the end is looked at, so a ready line that arrives in the same news as
        // the child's end still counts.
        ready = ready || child.readiness.ready();
        if (ended) {
            return endResult(child, ready, stopGrace);
        }
        // A requested stop is a success, even when the page was never shown.
        if (quit.raised()) {
            child.stop(stopGrace);
            return {};
        }
        if (!ready && SteadyClock::now() >= readinessDeadline) {
            child.stop(stopGrace);
            return failLate(std::string(notReadyInTime));
        }
    }
}

Result<> runBoothWindow(const std::string& pageAddress, QuitSignal& quit) {
    auto executable = Y4_TRY(runningExecutable());
    // The child mode accepts exactly one argument. The address carries a token and command lines
    // can be read by other processes, so it travels through standard input.
    ChildCommand command{executable,
                         {std::string(embeddedWindowArgument)},
                         windowChildEnvironment(currentEnvironment())};
    return superviseWindow(command, pageAddress, quit, std::chrono::seconds(30),
                           std::chrono::seconds(2));
}

}  // namespace y4
