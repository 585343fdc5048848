// Programs run with a hidden window, the service's environment plus the launch's entries,
// standard output and error into one pipe, in a job object that ends the whole tree.
#include <windows.h>

#include <mutex>
#include <thread>

#include "platform/owned_handle.h"
#include "platform/process.h"
#include "platform/windows_text.h"

namespace y4 {

namespace {

bool sameName(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The service's environment without the names `launch` sets (names compare without regard
// to letter case here), then the entries of `launch`, as one block.
std::wstring environmentBlock(const ProcessLaunch& launch) {
    std::vector<std::wstring> extra;
    for (const auto& [name, value] : launch.environment) {
        extra.push_back(toWide(name));
    }
    std::wstring block;
    for (const std::string& entry : currentEnvironment()) {
        std::wstring wide = toWide(entry);
        // Entries such as "=C:=C:\..." keep their leading '='.
        std::wstring_view name = std::wstring_view(wide).substr(0, wide.find(L'=', 1));
        bool replaced = false;
        for (const auto& extraName : extra) {
            replaced = replaced || sameName(extraName, name);
        }
        if (!replaced) {
            block += wide;
            block += L'\0';
        }
    }
    for (const auto& [name, value] : launch.environment) {
        block += toWide(name + "=" + value);
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// The program's full path: a name without a folder is looked up on PATH only (never in the
// current folder or the service's own), with ".exe" added when it has no extension.
Result<std::wstring> programPath(const std::string& program) {
    std::wstring wide = toWide(program);
    if (wide.find_first_of(L"\\/:") != std::wstring::npos) {
        return wide;
    }
    DWORD pathSize = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring searchPath(pathSize, L'\0');
    searchPath.resize(::GetEnvironmentVariableW(L"PATH", searchPath.data(), pathSize));
    wchar_t found[MAX_PATH * 4];
    DWORD length = ::SearchPathW(searchPath.c_str(), wide.c_str(), L".exe",
                                 static_cast<DWORD>(std::size(found)), found, nullptr);
    if (length == 0 || length >= std::size(found)) {
        return fail("cannot start " + program + ": not found on the search path");
    }
    return std::wstring(found, length);
}

// Handles are made inheritable only while one child is created, and only the ones it is
// given: starts do not overlap, so no other child inherits them by chance.
std::mutex& startLock() {
    static std::mutex lock;
    return lock;
}

struct Started {
    OwnedHandle process;
    OwnedHandle job;
};

Result<Started> start(const ProcessLaunch& launch, HANDLE output) {
    std::wstring application = Y4_TRY(programPath(launch.program));
    std::wstring commandLine = quotedArgument(toWide(launch.program));
    for (const auto& argument : launch.arguments) {
        commandLine += L' ';
        commandLine += quotedArgument(toWide(argument));
    }
    std::wstring environment = environmentBlock(launch);

    OwnedHandle job(handleToInt(::CreateJobObjectW(nullptr, nullptr)));
    if (!job.valid()) {
        return fail(windowsFailureText("job object", ::GetLastError()));
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(intToHandle(job.get()), JobObjectExtendedLimitInformation, &limits,
                              sizeof limits);

    std::lock_guard lock(startLock());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle input(
        handleToInt(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr)));
    HANDLE childOutput = nullptr;
    if (!input.valid() || !::DuplicateHandle(::GetCurrentProcess(), output, ::GetCurrentProcess(),
                                             &childOutput, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return fail(windowsFailureText("standard streams", ::GetLastError()));
    }
    OwnedHandle childOutputOwner(handleToInt(childOutput));

    HANDLE handles[] = {intToHandle(input.get()), childOutput};
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBuffer(listSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    bool listed = ::InitializeProcThreadAttributeList(attributes, 1, 0, &listSize) &&
                  ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                              handles, sizeof handles, nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = intToHandle(input.get());
    startup.StartupInfo.hStdOutput = childOutput;
    startup.StartupInfo.hStdError = childOutput;
    startup.lpAttributeList = listed ? attributes : nullptr;
    PROCESS_INFORMATION info{};
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                  (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    BOOL created =
        ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                         environment.data(), nullptr, &startup.StartupInfo, &info);
    DWORD code = ::GetLastError();
    if (listed) {
        ::DeleteProcThreadAttributeList(attributes);
    }
    if (!created) {
        return fail(windowsFailureText("cannot start " + launch.program, code));
    }
    OwnedHandle process(handleToInt(info.hProcess));
    OwnedHandle thread(handleToInt(info.hThread));
    // In the job before it runs, so that everything it starts is in the job too.
    if (!::AssignProcessToJobObject(intToHandle(job.get()), info.hProcess)) {
        code = ::GetLastError();
        ::TerminateProcess(info.hProcess, 1);
        return fail(windowsFailureText("job object", code));
    }
    ::ResumeThread(info.hThread);
    return Started{std::move(process), std::move(job)};
}

}  // namespace

Result<ProcessOutcome> runProcess(const ProcessLaunch& launch) {
    const auto deadline = std::chrono::steady_clock::now() + launch.timeLimit;
    auto [readEnd, writeEnd] = Y4_TRY(openPipe());
    auto started = Y4_TRY(start(launch, intToHandle(writeEnd.get())));
    writeEnd.reset();

    ProcessOutcome outcome;
    // The pipe is read to its end while the process is waited for; the end comes once
    // every process of the job has gone.
    std::jthread reader([&outcome, pipe = intToHandle(readEnd.get())] {
        char buffer[8192];
        DWORD got = 0;
        while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            outcome.output.append(buffer, got);
        }
    });
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    DWORD wait = static_cast<DWORD>(std::max<long long>(left.count(), 0));
    HANDLE process = intToHandle(started.process.get());
    bool ended = ::WaitForSingleObject(process, wait) == WAIT_OBJECT_0;
    // What it started must not outlive it, nor hold the pipe open.
    ::TerminateJobObject(intToHandle(started.job.get()), 1);
    reader.join();
    if (!ended) {
        outcome.timedOut = true;
        return outcome;
    }
    DWORD exitCode = 0;
    if (::GetExitCodeProcess(process, &exitCode)) {
        outcome.exitStatus = static_cast<int>(exitCode);
    }
    return outcome;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) {
        return entries;
    }
    for (const wchar_t* entry = block; *entry != L'\0';) {
        std::wstring_view text(entry);
        entries.push_back(toUtf8(text));
        entry += text.size() + 1;
    }
    ::FreeEnvironmentStringsW(block);
    return entries;
}

}  // namespace y4
