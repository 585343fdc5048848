// The Windows layer, run under Wine: known folders, whole-file replacement, the confined
// folder, the random source, local time, the process runner and the print script's runner.
// The runner's program is the tests' stand-in PowerShell (built beside this program).
#include <gtest/gtest.h>

#include <windows.h>
// after windows.h, whose types it uses
#include <aclapi.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "gallery/gallery_folders.h"
#include "platform/confined_dir.h"
#include "platform/embedded_file.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "platform/own_addresses.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/replace_file.h"
#include "platform/temp_file.h"
#include "printing/print_script.h"

namespace y4 {
namespace scripts {
// The scripts embedded in the program. The print script test looks up print.ps1 here and compares
// it byte for byte with the text the runner passes on.
std::span<const EmbeddedFile> files();
}
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A null module handle names the running program itself, so the result does not depend on the
// working directory. The StandIn fixture finds its "standin" folder through this.
fs::path thisFolder() {
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

// A folder of the test's own in the temporary folder, removed at the end.
class Scratch {
  public:
    Scratch() {
        // The random digits keep one run's folder apart from another's, including one that an
        // earlier run left behind.
        path_ = fs::temp_directory_path() / ("y4-test-" + *randomDigits(8));
        fs::create_directories(path_);
    }
    ~Scratch() {
        // With an error code remove_all reports a failure instead of throwing, which would end the
        // program from inside a destructor. What cannot be removed stays in the temporary folder.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// rather than throws. Binary mode keeps line ends as they are on disk.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes this process's environment block, which started programs inherit. An empty value still
// leaves the variable set; removing one takes a null pointer, which is why TearDown calls the
// system directly for that.
void setVariable(const char* name, const std::string& value) {
    ::SetEnvironmentVariableA(name, value.c_str());
}

// Windows paths compare without regard to case. The size check must come first, or the pointer
// would start before the text. Callers begin the tail with a backslash so that whole names match:
// "\Pictures" does not fit a folder called "MyPictures".
bool endsWith(const fs::path& path, const std::wstring& tail) {
    std::wstring text = path.native();
    return text.size() >= tail.size() &&
           _wcsicmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

TEST(WindowsFolders, AreTheUsersKnownFolders) {
    UserFolders folders = UserFolders::fromEnvironment();
    // The optionals are dereferenced below, so a missing folder has to end the test here.
    ASSERT_TRUE(folders.config && folders.localData && folders.home);
    EXPECT_TRUE(endsWith(*folders.config, L"\\AppData\\Roaming")) << folders.config->string();
    EXPECT_TRUE(endsWith(*folders.localData, L"\\AppData\\Local")) << folders.localData->string();
    EXPECT_TRUE(fs::is_directory(folders.temp)) << folders.temp.string();
    auto pictures = picturesDir(folders);
    ASSERT_TRUE(pictures) << pictures.error().message;
    EXPECT_TRUE(endsWith(*pictures, L"\\Pictures")) << pictures->string();
    EXPECT_TRUE(fs::is_directory(*pictures));
}

TEST(WindowsFiles, ReplaceLeavesOnlyTheNewFile) {
    Scratch scratch;
    fs::path target = scratch.path() / "settings.json";
    // The first call creates the target and the second has to write over an existing one; both
    // cases must succeed.
    ASSERT_TRUE(replaceFile(target, "settings-", "old"));
    ASSERT_TRUE(replaceFile(target, "settings-", "new text"));
    EXPECT_EQ(readWholeFile(target).value_or(""), "new text");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
        names.push_back(entry.path().filename().string());
    }
    // The listing must be exactly this one name, so a working file left behind by either
    // replacement fails the test.
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
    // A folder that is missing: nothing is written, the failure says so.
    EXPECT_FALSE(replaceFile(scratch.path() / "missing" / "x.json", "x-", "text"));
    EXPECT_FALSE(readWholeFile(scratch.path() / "nothing.json"));
}

TEST(WindowsConfinedDir, CreatesReadsRenamesListsAndRemoves) {
    Scratch scratch;
    auto dir = ConfinedDir::openPath(scratch.path());
    ASSERT_TRUE(dir) << dir.error().message;
    auto file = dir->createExclusive("shot1.jpg");
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->writeAll("abc"));
    ASSERT_TRUE(file->writeAll("def"));
    char head[4] = {};
    // Offset 1 and length 3 of "abcdef" give "bcd". The read must not move the place where the
    // next write goes, which the write of "g" then shows.
    ASSERT_TRUE(file->readExactAt(1, std::span(head, 3)));
    EXPECT_EQ(std::string(head, 3), "bcd");
    ASSERT_TRUE(file->writeAll("g"));  // still at the end after a read at an offset
    ASSERT_TRUE(file->close());
    EXPECT_EQ(readAll(scratch.path() / "shot1.jpg"), "abcdefg");

    // An existing file must make the exclusive creation fail. The size of 7 checked below also
    // shows that the failed attempt did not cut the file short.
    auto again = dir->createExclusive("shot1.jpg");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, FileErrorKind::alreadyExists);

    auto info = dir->lookup("shot1.jpg");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, EntryKind::regular);
    EXPECT_EQ(info->size, 7u);
    // The allowance covers differing clocks and a slow run, yet is small enough to catch a file
    // time converted with the wrong starting point or an hour's mix-up of local time and UTC.
    EXPECT_LT(std::chrono::abs(info->modified - std::chrono::system_clock::now()), 10min);
    EXPECT_EQ(dir->lookup("missing").error().kind, FileErrorKind::notFound);

    ASSERT_TRUE(dir->makeDir(".ny-A"));
    {
        // (A folder removed while a handle on it is open goes only once that handle closes.)
        auto inner = dir->openDir(".ny-A");
        ASSERT_TRUE(inner) << inner.error().message;
        ASSERT_TRUE(inner->createExclusive("sheet.jpg"));
    }
    ASSERT_TRUE(dir->makeDir("taken"));
    // "taken" is an empty folder, and even that must not be replaced. The failed rename must also
    // leave ".ny-A" where it was, since the next rename starts from it.
    auto clash = dir->renameNoReplace(".ny-A", "taken");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().kind, FileErrorKind::alreadyExists);
    ASSERT_TRUE(dir->renameNoReplace(".ny-A", "series")) << "rename";
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "series" / "sheet.jpg"));

    auto entries = dir->entries();
    ASSERT_TRUE(entries);
    // The order of a folder listing is not fixed, so the entries are sorted into a map before the
    // comparison. An extra name, such as "." or the old ".ny-A", would fail it.
    std::map<std::string, EntryKind> kinds;
    for (const auto& entry : *entries) {
        kinds[entry.name] = entry.kind;
    }
    EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{{"shot1.jpg", EntryKind::regular},
                                                       {"series", EntryKind::directory},
                                                       {"taken", EntryKind::directory}}));

    auto opened = dir->openForReading("shot1.jpg");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->info()->size, 7u);
    // Using the wrong kind of entry is reported as an invalid argument, distinct from a missing
    // one: a file does not open as a folder, and removeFile does not take a folder.
    EXPECT_EQ(dir->openDir("shot1.jpg").error().kind, FileErrorKind::invalidArgument);
    EXPECT_FALSE(dir->openForReading("series"));
    EXPECT_EQ(dir->removeFile("series").error().kind, FileErrorKind::invalidArgument);

    // The handle is closed before the file is removed, because on Windows an open handle can block
    // the removal or delay it.
    opened->close();
    // "series" still holds sheet.jpg, so this succeeds only if the content is removed along with
    // the folder.
    ASSERT_TRUE(dir->removeTree("series"));
    ASSERT_TRUE(dir->removeFile("shot1.jpg"));
    EXPECT_FALSE(fs::exists(scratch.path() / "series"));
    EXPECT_FALSE(fs::exists(scratch.path() / "shot1.jpg"));
}

TEST(WindowsConfinedDir, RefusesEveryNameThatIsNoPlainName) {
    Scratch scratch;
    fs::create_directories(scratch.path() / "inner");
    // This file really exists one level above the confined folder. A name that got out through
    // ".." would therefore open it and not merely fail as not found.
    std::ofstream(scratch.path() / "outside.jpg") << "secret";
    auto dir = ConfinedDir::openPath(scratch.path() / "inner");
    ASSERT_TRUE(dir);
    // Besides parent steps and separators the list has Windows' own forms: a drive with a path, a
    // bare drive (its current folder), a named stream of a file, and a path from the drive's root.
    // Each must be refused as an invalid argument; "not found" would mean the name had been looked
    // up.
    for (std::string name : {"", ".", "..", "..\\outside.jpg", "../outside.jpg", "a\\b",
                             "C:\\Windows", "C:", "file.jpg:stream", "\\outside.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dir->openForReading(name).error().kind, FileErrorKind::invalidArgument);
        EXPECT_EQ(dir->createExclusive(name).error().kind, FileErrorKind::invalidArgument);
        EXPECT_EQ(dir->lookup(name).error().kind, FileErrorKind::invalidArgument);
    }
    EXPECT_EQ(readAll(scratch.path() / "outside.jpg"), "secret");
}

// The current user's SID, as the process token names it.
std::vector<BYTE> currentUserSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    // The first query passes no buffer and is expected to fail; it only fills in the size that the
    // second one needs.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
    ::CloseHandle(token);
    // The SID pointer leads into the buffer, so the bytes are copied out before the buffer goes.
    // SIDs vary in length, hence GetLengthSid.
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

// What the security descriptor of `path`, read back from the system, says about access.
struct AccessRules {
    // True when the list of entries is cut off from what parent folders would hand down.
    bool protectedDacl = false;
    // The SID is held as its own bytes and not as a pointer, so an entry outlives the descriptor
    // it was read from and two entries can be compared member by member.
    struct Entry {
        BYTE type;
        BYTE flags;
        ACCESS_MASK mask;
        std::vector<BYTE> sid;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
};

AccessRules accessRulesOf(const fs::path& path) {
    // This pointer leads into the descriptor's memory, so only the descriptor is freed at the end.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD status = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, &dacl, nullptr, &descriptor);
    EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS)) << path.string();
    AccessRules rules;
    // The expectation above does not stop the test. The empty rules returned here make the
    // caller's checks fail as well.
    if (status != ERROR_SUCCESS) {
        return rules;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    rules.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
    // A descriptor may carry no list at all, which in Windows grants everyone access. It yields no
    // entries here, and expectOwnerOnly then fails because the owner's entry is missing.
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ::GetAce(dacl, i, &ace);
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        AccessRules::Entry entry{header->AceType, header->AceFlags, 0, {}};
        // Allowed and denied entries share one layout, so one cast serves both. An entry of
        // another type keeps mask 0 and an empty SID but is still added, so an exact comparison
        // notices it.
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
            header->AceType == ACCESS_DENIED_ACE_TYPE) {
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
            entry.mask = allowed->Mask;
            // SidStart is only the first four bytes of the SID, which runs on past the end of the
            // struct; its true length is read from the SID itself.
            const auto* sid = reinterpret_cast<const BYTE*>(&allowed->SidStart);
            entry.sid.assign(sid, sid + ::GetLengthSid(const_cast<BYTE*>(sid)));
        }
        rules.entries.push_back(entry);
    }
    ::LocalFree(descriptor);
    return rules;
}

bool underWine() {
    // Wine's ntdll exports a function that the one in Windows does not have. The module is already
    // loaded in the process and the handle takes no reference, so nothing is released.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::vector<BYTE> localSystemSid() {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    EXPECT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, sid.data(), &size));
    // The buffer starts at the largest size a SID can have and is cut to the size written back.
    // SYSTEM's S-1-5-18 takes 8 + 4 = 12 bytes; leftover zeros would make the comparison with an
    // entry's SID fail.
    sid.resize(size);
    return sid;
}

// Only the user, with full control, nothing inherited; a folder hands its one entry on.
// Wine keeps no security descriptor of a file: it turns the one a file is created with into
// Unix permissions and reads those back as entries for the owner, SYSTEM and, for what others
// may read or write, Everyone. There the test can see only that no one but the user (and
// Wine's SYSTEM) is let in.
void expectOwnerOnly(const fs::path& path, bool folder) {
    SCOPED_TRACE(path.string());
    AccessRules rules = accessRulesOf(path);
    const std::vector<BYTE> user = currentUserSid();
    // The two flags hand the entry on to files and to subfolders. A file has nothing to hand on,
    // so its flags must be 0.
    BYTE flags = folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    AccessRules::Entry owner{ACCESS_ALLOWED_ACE_TYPE, flags, FILE_ALL_ACCESS, user};
    if (!underWine()) {
        EXPECT_TRUE(rules.protectedDacl);
        // Exactly one entry, equal in type, flags, mask and SID: a second entry fails this even if
        // it too names the user.
        EXPECT_EQ(rules.entries, std::vector<AccessRules::Entry>{owner})
            << rules.entries.size() << " entries";
        return;
    }
    const std::vector<BYTE> system = localSystemSid();
    bool ownerFound = false;
    for (const auto& entry : rules.entries) {
        // An entry that denies access lets no one in, so it is passed over.
        if (entry.type != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        // The loop goes on after the owner is found, so that each remaining allowing entry is
        // still checked for a stranger's SID.
        ownerFound = ownerFound || entry == owner;
        EXPECT_TRUE(entry.sid == user || entry.sid == system)
            << "access 0x" << std::hex << entry.mask << " for someone else";
    }
    EXPECT_TRUE(ownerFound) << rules.entries.size() << " entries";
}

// Every folder and file the booth makes is the user's alone: the configuration and kiosk
// profile folders with their parents, the gallery and its folders, a receiving folder, the
// images in them, the settings files and the temporary files.
TEST(WindowsOwnerOnly, FoldersAndFilesTheBoothCreates) {
    Scratch scratch;

    fs::path config = scratch.path() / "Roaming" / "Y4 Ruzuvar";
    ASSERT_TRUE(createPrivateDirs(config));
    // "Roaming" did not exist before the call, so the parent made on the way has to be as private
    // as the last folder. The scratch folder itself is not checked, as the test made it by
    // ordinary means.
    expectOwnerOnly(scratch.path() / "Roaming", true);
    expectOwnerOnly(config, true);
    ASSERT_TRUE(replaceFile(config / "settings.json", "settings-", "{}"));
    expectOwnerOnly(config / "settings.json", false);
    ASSERT_TRUE(createPrivateDirs(config));  // an existing folder is fine
    fs::path kioskProfile = scratch.path() / "Local" / "Y4 Ruzuvar" / "EdgeKiosk";
    ASSERT_TRUE(createPrivateDirs(kioskProfile));
    expectOwnerOnly(kioskProfile.parent_path(), true);
    expectOwnerOnly(kioskProfile, true);

    fs::path pictures = scratch.path() / "Pictures";
    // Points the gallery at a folder inside the scratch folder, so the test leaves the user's real
    // Pictures folder alone. The folder does not exist yet and must be created privately too.
    PicturesSource source = [pictures]() -> Result<fs::path> { return pictures; };
    auto gallery = openGalleryFolder(source, IfMissing::create);
    ASSERT_TRUE(gallery) << gallery.error().message;
    expectOwnerOnly(pictures, true);
    expectOwnerOnly(pictures / "Y4 Ruzodir", true);
    for (const char* name : {"Serier", "Exporter"}) {
        auto folder = gallerySubdir(*gallery, name, IfMissing::create);
        ASSERT_TRUE(folder) << folder.error().message;
        expectOwnerOnly(pictures / "Y4 Ruzodir" / name, true);
    }
    // With IfMissing::fail this opens only what the loop above has already created.
    auto series = gallerySubdir(*gallery, "Serier", IfMissing::fail);
    ASSERT_TRUE(series && series->makeDir(".ny-ABC"));
    expectOwnerOnly(pictures / "Y4 Ruzodir" / "Serier" / ".ny-ABC", true);
    auto receiving = series->openDir(".ny-ABC");
    ASSERT_TRUE(receiving);
    auto image = receiving->createExclusive("shot1.jpg");
    ASSERT_TRUE(image && image->writeAll("jpeg") && image->close());
    expectOwnerOnly(pictures / "Y4 Ruzodir" / "Serier" / ".ny-ABC" / "shot1.jpg", false);

    // Kept outside the block because the rules are read after the returned object is gone. The
    // file must still exist then, or reading its descriptor fails.
    fs::path temporaryPath;
    {
        auto temporary = createUniqueFile(scratch.path(), "y4-", ".jpg", 8);
        ASSERT_TRUE(temporary) << temporary.error().message;
        temporaryPath = temporary->path;
    }
    expectOwnerOnly(temporaryPath, false);
}

TEST(WindowsRandom, GivesFreshBytesEveryTime) {
    auto first = randomBytes(32);
    auto second = randomBytes(32);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 32u);
    // Two equal results of 32 random bytes by chance are out of the question, so equality means
    // the source repeats itself.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(randomToken()->size(), 43u);
}

TEST(WindowsAddresses, ListsTheInterfacesAddressesWithoutLoopback) {
    auto own = ownIPv4Addresses();
    ASSERT_TRUE(own.has_value()) << own.error().message;
    // An empty list passes, since a machine without a network has no address to show. Each address
    // listed needs an interface name and the three dots of the IPv4 form.
    for (const OwnAddress& address : *own) {
        EXPECT_FALSE(address.interfaceName.empty()) << address.address;
        EXPECT_FALSE(isLoopbackAddress(address.address)) << address.address;
        EXPECT_EQ(std::count(address.address.begin(), address.address.end(), '.'), 3)
            << address.address;
    }
}

TEST(WindowsLocalTime, ReadsBackWhatItWrote) {
    // Only the round trip is compared here, whatever zone the machine is in; the next test checks
    // the zone itself.
    LocalDateTime noon{2024, 7, 1, 12, 30, 15};
    auto moment = fromLocalDateTime(noon);
    ASSERT_TRUE(moment);
    LocalDateTime back = toLocalDateTime(*moment);
    EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second),
              std::tie(noon.year, noon.month, noon.day, noon.hour, noon.minute, noon.second));
}

// Sets TZ for this process as a shell would have exported it: in the environment block and in
// the C runtime's copy, which it then reads again.
void setTimeZoneVariable(const char* value) {
    ::SetEnvironmentVariableA("TZ", value);
    ::_putenv_s("TZ", value != nullptr ? value : "");
    ::_tzset();
}

std::string shown(const LocalDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// Local time is the system time zone's, whatever a TZ variable says. (The suite runs in a
// Wine whose system zone has summer time, so a winter and a summer moment differ from UTC and
// from each other; without TZ the C runtime's own local time is the system zone's.)
TEST(WindowsLocalTime, IsTheSystemZonesWhateverTzSays) {
    // The moments are in UTC. The last one lies a second before the year's end, so in a zone one
    // hour ahead it must become 2026-01-01 00:59:59, with every date field carried over.
    const std::vector<std::chrono::system_clock::time_point> moments = {
        std::chrono::sys_days{std::chrono::year{2024} / 1 / 15} + 10h + 30min + 15s,
        std::chrono::sys_days{std::chrono::year{2024} / 7 / 1} + 10h + 30min + 15s,
        std::chrono::sys_days{std::chrono::year{2025} / 12 / 31} + 23h + 59min + 59s,
    };
    char saved[256];
    DWORD length = ::GetEnvironmentVariableA("TZ", saved, sizeof saved);
    std::optional<std::string> before;
    // On success the length leaves out the closing null; if the buffer is too small it is the size
    // needed. Only a length below the buffer's size means the whole value was copied.
    if (length > 0 && length < sizeof saved) {
        before = std::string(saved, length);
    }
    // The reference times must be taken with TZ removed, before the loop sets it, because the C
    // runtime's local time follows that variable.
    setTimeZoneVariable(nullptr);
    std::vector<std::string> systemZone;
    for (auto moment : moments) {
        std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
        std::tm parts{};
        ASSERT_EQ(::localtime_s(&parts, &seconds), 0);
        // The C runtime counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
        systemZone.push_back(shown({parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                                    parts.tm_hour, parts.tm_min, parts.tm_sec}));
    }
    // A POSIX offset with a quoted name, a zone database name, and no zone at all.
    for (const char* nonsense : {"<+0530>-5:30", "America/New_York", "Y4-99:99ingen"}) {
        SCOPED_TRACE(nonsense);
        setTimeZoneVariable(nonsense);
        for (std::size_t i = 0; i < moments.size(); ++i) {
            LocalDateTime local = toLocalDateTime(moments[i]);
            EXPECT_EQ(shown(local), systemZone[i]);
            EXPECT_EQ(fromLocalDateTime(local), moments[i]);
        }
    }
    setTimeZoneVariable(before ? before->c_str() : nullptr);
}

// The stand-in's record: its arguments, then the three variables and the photo's size.
std::vector<std::string> readRecord(const fs::path& path) {
    std::string text = readAll(path);
    std::vector<std::string> items;
    std::size_t at = 0;
    // Each item is "<length>:<bytes>" and a line feed, so it may itself hold line breaks, colons
    // or nothing. For "line\nbreak" the record has "10:" first: the colon is at 2, the item is the
    // 10 bytes from 3, and the next item starts at 2 + 1 + 10 + 1 = 14. A missing file gives no
    // items.
    while (at < text.size()) {
        std::size_t colon = text.find(':', at);
        std::size_t length = std::stoul(text.substr(at, colon - at));
        items.push_back(text.substr(colon + 1, length));
        at = colon + 1 + length + 1;
    }
    return items;
}

// Runs with the stand-in first on PATH and a record file of its own; PATH and the stand-in's
// variables go back at the end.
class StandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        char old[32768];
        DWORD length = ::GetEnvironmentVariableA("PATH", old, sizeof old);
        oldPath_ = std::string(old, length);
        setVariable("PATH", (thisFolder() / "standin").string() + ";" + oldPath_);
        setVariable("Y4_STANDIN_RECORD", (scratch_.path() / "record").string());
    }
    // The framework calls this after a failed assertion too, so no test hands its variables to the
    // next.
    void TearDown() override {
        setVariable("PATH", oldPath_);
        ::SetEnvironmentVariableA("Y4_STANDIN_RECORD", nullptr);
        ::SetEnvironmentVariableA("Y4_STANDIN_PLAY", nullptr);
        ::SetEnvironmentVariableA("Y4_MODE", nullptr);
    }
    std::vector<std::string> record(const std::string& mode) const {
        return readRecord(scratch_.path() / ("record." + mode));
    }

    // Each test gets a fresh fixture and with it a new folder, so it cannot read a record written
    // by an earlier test.
    Scratch scratch_;
    std::string oldPath_;
};

TEST_F(StandIn, TheRunnerPassesArgumentsAndEnvironmentExactly) {
    setVariable("Y4_STANDIN_PLAY", "exit:3");
    setVariable("Y4_MODE", "inherited");
    // Each argument tries a quoting rule of the Windows command line: spaces, quotes, a backslash
    // at the end, backslashes before a quote, a line break and an empty argument. Two backslashes
    // and a quote, for instance, have to be written as five backslashes and a quote to arrive
    // unchanged.
    std::vector<std::string> arguments = {
        "plain", "two words", "say \"hi\"", "ends\\", "back\\\\\"slash", "line\nbreak", ""};
    // Names compare without regard to case, as Windows reads them: the launch's value wins.
    ProcessLaunch launch{"powershell", arguments, {{"y4_mode", "list"}, {"Y4_QUEUE", "Kö 1"}}};
    auto run = runProcess(launch);
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->exitStatus, 3);
    EXPECT_FALSE(run->timedOut);
    EXPECT_NE(run->output.find("stand-in output\n"), std::string::npos) << run->output;
    EXPECT_NE(run->output.find("stand-in error\n"), std::string::npos) << run->output;
    std::vector<std::string> expected = arguments;
    for (std::string item :
         {"Y4_MODE=list", "Y4_QUEUE=Kö 1", "Y4_PHOTO-unset", "PHOTO_BYTES=missing"}) {
        expected.push_back(item);
    }
    // The record's name is a check as well: had the inherited Y4_MODE won, the file would be
    // "record.inherited" and this one would be missing. "Y4_PHOTO-unset" shows that a variable not
    // named in the launch is not created.
    EXPECT_EQ(record("list"), expected);
}

TEST_F(StandIn, TheTimeLimitEndsTheWholeTree) {
    setVariable("Y4_STANDIN_PLAY", "hang");
    auto started = std::chrono::steady_clock::now();
    auto run = runProcess({"powershell.exe", {}, {}, 1500ms});
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_TRUE(run->timedOut) << "status " << run->exitStatus.value_or(-1) << ": " << run->output;
    EXPECT_FALSE(run->exitStatus);
    // The started copy holds the output pipe open and sleeps forever. A runner that ended only the
    // first process and then read to the end of the pipe would not come back within this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // The copy it started (which held the output pipe) has gone with it.
    ASSERT_EQ(run->output.rfind("child ", 0), 0u) << run->output;
    // The number starts after the six characters of "child ", and stoul stops at the line feed
    // behind it.
    DWORD child = std::stoul(run->output.substr(6));
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, child);
    // No handle means that no process has this id any more, which is the wished result. Otherwise
    // the wait allows up to ten seconds for the ending to complete.
    if (process != nullptr) {
        EXPECT_EQ(::WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
        ::CloseHandle(process);
    }
}

TEST_F(StandIn, AHugeOutputIsCollectedWhole) {
    setVariable("Y4_STANDIN_PLAY", "flood");
    auto run = runProcess({"powershell.exe", {}, {}, 60s});
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->exitStatus, 0);
    EXPECT_EQ(run->output.size(), 4u * 1024 * 1024);
}

TEST_F(StandIn, AProgramThatIsNotThereFailsToStart) {
    // A program that cannot be started is an error of the call, not a run with an exit status, and
    // its message must name the program.
    auto run = runProcess({"y4-no-such-program", {}, {}, 5s});
    ASSERT_FALSE(run);
    EXPECT_NE(run.error().message.find("y4-no-such-program"), std::string::npos);
}

TEST_F(StandIn, ThePrintScriptIsPowerShellsCommandText) {
    PrintScript script = carriedPrintScript();
    const EmbeddedFile* carried = findEmbedded(scripts::files(), "print.ps1");
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(script.text, carried->bytes);
    fs::path photo = scratch_.path() / "y4-1.jpg";
    std::ofstream(photo, std::ios::binary) << "12345";

    setVariable("Y4_STANDIN_PLAY", "exit:0");
    ShellOutcome printed = shell(script, "print", "RX1 Studio", photo.string());
    EXPECT_TRUE(printed.status) << printed.status.error().message;
    // The whole script travels as the single argument after -Command. The queue and the photo path
    // go only through environment variables, so their text is not parsed as PowerShell code.
    EXPECT_EQ(record("print"),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command",
                                        std::string(carried->bytes), "Y4_MODE=print",
                                        "Y4_QUEUE=RX1 Studio", "Y4_PHOTO=" + photo.string(),
                                        "PHOTO_BYTES=5"}));

    setVariable("Y4_STANDIN_PLAY", "exit:1");
    ShellOutcome failed = shell(script, "print", "RX1 Studio", photo.string());
    ASSERT_FALSE(failed.status);
    EXPECT_EQ(failed.status.error().message, "the print script failed with exit status 1");
    // The script's output must come back on failure too, including what it wrote to standard
    // error.
    EXPECT_NE(failed.output.find("stand-in error"), std::string::npos);

    setVariable("Y4_STANDIN_PLAY", "hang");
    // The same script with a limit of 1.5 s in place of its own. Running out of time has to give a
    // message different from that of a failed exit status.
    ShellOutcome late = shell({script.text, 1500ms}, "list", "", "");
    ASSERT_FALSE(late.status);
    EXPECT_EQ(late.status.error().message, "the print script did not finish in time");
}

}  // namespace
}  // namespace y4
