#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "display/child_process.h"
#include "platform/owned_children.h"
#include "platform/spawn_linux.h"

namespace y4 {

namespace {

std::string systemError(std::string_view what, int code) {
    return std::string(what) + ": " + std::strerror(code);
}

// Own process group, default signal dispositions, an empty signal mask (the booth keeps the
// termination signals for its watcher thread and ignores SIGPIPE; the child must inherit
// neither), and the three pipes as its standard streams. Both ends of every pipe close on
// exec; only the ends handed to the child as its streams survive there.
int prepareSpawn(posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions,
                 const PipeEnds& input, const PipeEnds& output, const PipeEnds& errors) {
    int failed = setUpChildSignals(attributes, ChildGroup::ownGroup);
    failed = failed ? failed : posix_spawn_file_actions_adddup2(&actions, input.read.get(), 0);
    failed = failed ? failed : posix_spawn_file_actions_adddup2(&actions, output.write.get(), 1);
    failed = failed ? failed : posix_spawn_file_actions_adddup2(&actions, errors.write.get(), 2);
    return failed;
}

// A write to a child that closed its input must fail, never raise SIGPIPE: the signal is
// held back on this thread for the write and a pending one is taken away again.
class HeldBrokenPipe {
  public:
    HeldBrokenPipe() {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        sigpending(&pendingBefore_);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous_);
    }
    ~HeldBrokenPipe() {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&pendingBefore_, SIGPIPE)) {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            timespec now{0, 0};
            sigtimedwait(&pipeSignal, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    HeldBrokenPipe(const HeldBrokenPipe&) = delete;
    HeldBrokenPipe& operator=(const HeldBrokenPipe&) = delete;

  private:
    sigset_t previous_;
    sigset_t pendingBefore_;
};

}  // namespace

Result<ChildProcess> ChildProcess::start(const ChildCommand& command) {
    PipeEnds input = Y4_TRY(openPipe());
    PipeEnds output = Y4_TRY(openPipe());
    PipeEnds errors = Y4_TRY(openPipe());
    std::vector<std::string> argumentTexts{command.program};
    argumentTexts.insert(argumentTexts.end(), command.arguments.begin(), command.arguments.end());
    std::vector<std::string> environmentTexts = command.environment;
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    pid_t pid = -1;
    int failed = prepareSpawn(attributes, actions, input, output, errors);
    if (failed == 0) {
        ChildStart start;
        failed = posix_spawn(&pid, command.program.c_str(), &actions, &attributes, argv.data(),
                             envp.data());
        if (failed == 0) {
            start.keep(pid);
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends belong to the child alone: the parent sees the end of its output
    // once the child is gone.
    input.read.reset();
    output.write.reset();
    errors.write.reset();
    if (failed != 0) {
        return fail(systemError("Kunde inte starta " + command.program, failed));
    }
    ::fcntl(output.read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errors.read.get(), F_SETFL, O_NONBLOCK);
    ChildProcess child;
    child.pid_ = pid;
    child.input_ = std::move(input.write);
    child.output_ = std::move(output.read);
    child.errors_ = std::move(errors.read);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      errors_(std::move(other.errors_)),
      ended_(other.ended_),
      exitStatus_(other.exitStatus_) {}

ChildProcess::~ChildProcess() {
    input_.reset();
    output_.reset();
    errors_.reset();
    if (pid_ > 0) {
        if (!ended_) {
            terminate();
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        forgetChild(pid_);
    }
}

bool ChildProcess::writeInput(std::string_view text) {
    HeldBrokenPipe held;
    while (!text.empty()) {
        ssize_t written = ::write(input_.get(), text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void ChildProcess::closeInput() {
    input_.reset();
}

void ChildProcess::closeOutput() {
    output_.reset();
}

void ChildProcess::terminate() {
    if (pid_ > 0 && !ended_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
}

// The child is left unreaped until the destructor, so its id and its group's cannot be
// taken by another process while signals may still go to them.
void ChildProcess::noteEnd() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR) {
            ended_ = true;
            return;
        }
    }
    if (info.si_pid != pid_) {
        return;
    }
    ended_ = true;
    if (info.si_code == CLD_EXITED) {
        exitStatus_ = info.si_status;
    }
    // Helpers it started in its group must not outlive it nor hold its error output open.
    ::kill(-pid_, SIGKILL);
}

ChildNews ChildProcess::waitForNews(std::chrono::milliseconds timeout, std::size_t outputWanted) {
    ChildNews news;
    pollfd fds[2]{};
    nfds_t count = 0;
    bool watchOutput = output_.valid() && outputWanted > 0;
    if (watchOutput) {
        fds[count++] = {output_.get(), POLLIN, 0};
    }
    if (errors_.valid()) {
        fds[count++] = {errors_.get(), POLLIN, 0};
    }
    if (!ended_ || count > 0) {
        ::poll(fds, count, static_cast<int>(std::min<long long>(timeout.count(), INT_MAX)));
    }
    // The end first: what the child wrote before it ended is then already in the pipes.
    if (!ended_) {
        noteEnd();
    }
    if (watchOutput && !readAvailable(output_.get(), news.output, outputWanted)) {
        news.outputEnded = true;
        output_.reset();
    }
    if (errors_.valid() && !readAvailable(errors_.get(), news.errorOutput, SIZE_MAX)) {
        news.errorEnded = true;
        errors_.reset();
    }
    news.errorEnded = news.errorEnded || !errors_.valid();
    news.ended = ended_;
    return news;
}

Result<std::string> runningExecutable() {
    std::string path(PATH_MAX, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return fail(
            systemError("Kunde inte hitta programfilen", length < 0 ? errno : ENAMETOOLONG));
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

}  // namespace y4
