// The kiosk on Windows: Microsoft Edge from its install folders, each launch in a job object
// that ends every process of the launch when its handle is closed, the launch's window found
// among the top-level windows by the job its process belongs to.
#include <windows.h>
// after windows.h, whose types they use
#include <knownfolders.h>
#include <shlobj.h>

#include "display/edge_supervision.h"
#include "platform/owned_handle.h"
#include "platform/windows_text.h"

namespace y4 {

namespace {

namespace fs = std::filesystem;

// The class of Edge's top-level browser windows.
constexpr std::wstring_view edgeWindowClass = L"Chrome_WidgetWin_1";
// How long a closed launch's first process is waited for.
constexpr DWORD firstProcessGrace = 3000;

std::optional<fs::path> knownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::optional<fs::path> folder;
    if (SUCCEEDED(result) && path != nullptr) {
        folder = fs::path(path);
    }
    ::CoTaskMemFree(path);
    return folder;
}

// A plain file: not a folder, link or other reparse point, nor a device.
bool isPlainFile(const fs::path& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Edge installed for the machine (both Program Files folders) or for the user alone (Local
// AppData), in that order.
Result<fs::path> edgeExecutable() {
    for (REFKNOWNFOLDERID folder :
         {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFiles, FOLDERID_LocalAppData}) {
        auto base = knownFolder(folder);
        if (!base) {
            continue;
        }
        fs::path candidate = *base / "Microsoft" / "Edge" / "Application" / "msedge.exe";
        if (isPlainFile(candidate)) {
            return candidate;
        }
    }
    return fail(std::string(edge_text::notFound));
}

std::wstring composedCommandLine(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const auto& argument : arguments) {
        if (!line.empty()) {
            line += L' ';
        }
        line += quotedArgument(toWide(argument));
    }
    return line;
}

struct EdgeWindowSearch {
    HANDLE job;
    bool found = false;
};

// Asks whether process `processId`, opened with `access`, belongs to `job`; false when the
// question could not be asked. Wine answers it only for a handle with the full query right,
// Windows already for the limited one.
bool processInJob(DWORD processId, DWORD access, HANDLE job, BOOL& inJob) {
    HANDLE process = ::OpenProcess(access, FALSE, processId);
    if (process == nullptr) {
        return false;
    }
    bool asked = ::IsProcessInJob(process, job, &inJob);
    ::CloseHandle(process);
    return asked;
}

// Whether `window` is a visible Edge window whose process belongs to the search's job.
BOOL CALLBACK matchEdgeWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<EdgeWindowSearch*>(parameter);
    if (!::IsWindowVisible(window)) {
        return TRUE;
    }
    wchar_t className[129];
    int length = ::GetClassNameW(window, className, static_cast<int>(std::size(className)));
    if (length <= 0 ||
        std::wstring_view(className, static_cast<std::size_t>(length)) != edgeWindowClass) {
        return TRUE;
    }
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    BOOL inJob = FALSE;
    if (processInJob(processId, PROCESS_QUERY_LIMITED_INFORMATION, search->job, inJob) ||
        processInJob(processId, PROCESS_QUERY_INFORMATION, search->job, inJob)) {
        if (inJob) {
            search->found = true;
            return FALSE;
        }
    }
    return TRUE;
}

class WindowsEdgeLaunch : public EdgeLaunch {
  public:
    WindowsEdgeLaunch(OwnedHandle job, OwnedHandle firstProcess)
        : job_(std::move(job)), firstProcess_(std::move(firstProcess)) {}

    // Closing the job's only handle ends every process in it; the first one is waited for
    // a while so that the next launch does not meet it.
    ~WindowsEdgeLaunch() override {
        job_.reset();
        ::WaitForSingleObject(intToHandle(firstProcess_.get()), firstProcessGrace);
    }

    Result<bool> running() override {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (!::QueryInformationJobObject(intToHandle(job_.get()),
                                         JobObjectBasicAccountingInformation, &accounting,
                                         sizeof accounting, nullptr)) {
            return fail(windowsFailureText("QueryInformationJobObject", ::GetLastError()));
        }
        return accounting.ActiveProcesses > 0;
    }

    bool showsKioskWindow() override {
        EdgeWindowSearch search{intToHandle(job_.get())};
        ::EnumWindows(matchEdgeWindow, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

  private:
    OwnedHandle job_;
    OwnedHandle firstProcess_;
};

Result<OwnedHandle> killOnCloseJob() {
    OwnedHandle job(handleToInt(::CreateJobObjectW(nullptr, nullptr)));
    if (!job.valid()) {
        return fail(windowsFailureText("CreateJobObjectW", ::GetLastError()));
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(intToHandle(job.get()), JobObjectExtendedLimitInformation,
                                   &limits, sizeof limits)) {
        return fail(windowsFailureText("SetInformationJobObject", ::GetLastError()));
    }
    return job;
}

// Starts Edge suspended, puts it into a job of its own and only then lets it run: whatever
// it starts belongs to the job too.
Result<std::unique_ptr<EdgeLaunch>> startEdgeProcess(const fs::path& edge, const fs::path& profile,
                                                     const std::string& kioskAddress) {
    OwnedHandle job = Y4_TRY(killOnCloseJob());
    std::wstring commandLine = composedCommandLine(edgeCommandLine(edge, profile, kioskAddress));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(edge.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
        return fail(windowsFailureText(toUtf8(edge.filename().native()), ::GetLastError()));
    }
    OwnedHandle process(handleToInt(info.hProcess));
    OwnedHandle thread(handleToInt(info.hThread));
    if (!::AssignProcessToJobObject(intToHandle(job.get()), info.hProcess)) {
        DWORD code = ::GetLastError();
        ::TerminateProcess(info.hProcess, 1);
        return fail(windowsFailureText("AssignProcessToJobObject", code));
    }
    if (::ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
        DWORD code = ::GetLastError();
        ::TerminateProcess(info.hProcess, 1);
        return fail(windowsFailureText("ResumeThread", code));
    }
    return std::make_unique<WindowsEdgeLaunch>(std::move(job), std::move(process));
}

}  // namespace

EdgeKioskSystem edgeKioskSystem(const BoothSettings& settings) {
    EdgeKioskSystem system;
    system.findBrowser = [] { return edgeExecutable(); };
    system.openProfile = [localData = settings.folders.localData] {
        return openEdgeProfile(localData, "Windows anger ingen mapp för lokala programdata");
    };
    system.startBrowser = startEdgeProcess;
    return system;
}

}  // namespace y4
