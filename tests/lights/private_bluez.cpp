/*
 * Runs a simulated BlueZ on a D-Bus daemon of its own and steers it from the test. The constructor
 * starts the daemon, reads its address, puts that into the process environment and only then
 * starts the Python mock, which finds the bus through it. Each later public call opens a fresh
 * connection through the same variable, makes one request and turns a negative sd-bus result into
 * an exception. The variable belongs to the whole process, so two objects alive at once would
 * overwrite each other's bus. The destructor stops both children and unsets it.
 */
#include "tests/lights/private_bluez.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace y4::test {

namespace {

constexpr const char* mockInterface = "org.freedesktop.DBus.Mock";

// Starts `argv` with its standard output on a pipe; returns the pid and the read end.
std::pair<pid_t, int> spawnReading(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    // Both ends close on exec, so the child keeps only the copy that dup2 puts on its standard
    // output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        // The pointers borrow from `arguments`, which outlives the spawn. posix_spawn wants them
        // non-const but does not write through them.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The result is itself the error number, 0 on success. argv[0] is taken as a path, without a
    // search through PATH.
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (failed != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return {pid, pipeFds[0]};
}

// End of file and a read error end the line just as a newline does, so a child that exits without
// printing yields an empty string. That relies on spawnReading() having closed the parent's
// writing end; otherwise the read would wait for ever.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

// The test for a positive pid matters: the pid members start at -1, and kill() with -1 signals
// every process it may reach. waitpid() blocks until the child has ended, so no zombie is left.
void stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

// A connection for one scope. sd_bus_open_system() looks up DBUS_SYSTEM_BUS_ADDRESS on opening, so
// it reaches whichever daemon the variable names at that moment.
struct BusRef {
    sd_bus* bus = nullptr;
    BusRef() {
        if (sd_bus_open_system(&bus) < 0) {
            throw std::runtime_error("no private system bus");
        }
    }
    ~BusRef() { sd_bus_flush_close_unref(bus); }
};

// Owns both outcomes of a call: `error` is filled when the call fails, `message` when it is
// answered. Both release functions accept a member that was never filled.
struct Reply {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* message = nullptr;
    ~Reply() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(message);
    }
};

// A refused DropLink throws "DropLink: " followed by the text of the D-Bus error. A failure that
// left no such text, such as a reply that cannot be read, throws "DropLink: failed".
void check(int r, const Reply& reply, const char* what) {
    if (r < 0) {
        throw std::runtime_error(std::string(what) + ": " +
                                 (reply.error.message ? reply.error.message : "failed"));
    }
}

// Asks the bus daemon itself, so it gets an answer while the mock is still starting. A failed call
// counts as "not there"; failing to connect throws.
bool bluezOnBus() {
    BusRef bus;
    Reply reply;
    int owned = 0;
    int r = sd_bus_call_method(bus.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &reply.error, &reply.message,
                               "s", "org.bluez");
    return r >= 0 && sd_bus_message_read(reply.message, "b", &owned) >= 0 && owned != 0;
}

}  // namespace

PrivateBluez::PrivateBluez(const std::string& adapter) {
    auto [daemon, daemonOut] = spawnReading(
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"});
    daemon_ = daemon;
    std::string address = readLine(daemonOut);
    ::close(daemonOut);
    // No address came from the daemon: the object stays not ready and no mock is started.
    if (address.empty()) {
        return;
    }
    address_ = address;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    // The child inherits the environment as it is now, so the bus address must be set before this.
    auto [mock, mockOut] = spawnReading(
        {"/usr/bin/python3", "-m", "dbusmock", "--system", "-l", "/dev/null", "-t",
         Y4_SOURCE_DIR "/tests/lights/bluez_mock.py", "-p", "{\"adapter\": \"" + adapter + "\"}"});
    mock_ = mock;
    ::close(mockOut);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A started process does not have its name on the bus yet, so look every 20 ms for up to 30 s.
    // The look after the loop decides, whichever way the loop ended.
    while (!bluezOnBus() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ready_ = bluezOnBus();
}

PrivateBluez::~PrivateBluez() {
    // The mock is a client of the daemon, so it goes first.
    stop(mock_);
    stop(daemon_);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

void PrivateBluez::addLight(const std::string& address, const std::string& name,
                            const std::vector<std::string>& uuids, const LightOptions& options) {
    BusRef bus;
    Reply reply;
    sd_bus_message* call = nullptr;
    // The arguments have the signature "ssasa{sv}": address, name, UUIDs and a dictionary of
    // options. Each step runs only while `r` is not negative, so the first failure is the one
    // check() reports.
    int r =
        sd_bus_message_new_method_call(bus.bus, &call, "org.bluez", "/", mockInterface, "AddLight");
    if (r >= 0) {
        r = sd_bus_message_append(call, "ss", address.c_str(), name.c_str());
    }
    if (r >= 0) {
        r = sd_bus_message_open_container(call, 'a', "s");
        for (const auto& uuid : uuids) {
            r = r < 0 ? r : sd_bus_message_append_basic(call, 's', uuid.c_str());
        }
        r = r < 0 ? r : sd_bus_message_close_container(call);
    }
    if (r >= 0) {
        r = sd_bus_message_open_container(call, 'a', "{sv}");
        r = r < 0 ? r
                  : sd_bus_message_append(call, "{sv}{sv}{sv}", "NameLater", "b",
                                          options.nameLater ? 1 : 0, "NoService", "b",
                                          options.noService ? 1 : 0, "ConnectFails", "b",
                                          options.connectFails ? 1 : 0);
        // Built step by step because the number of flags varies: a dictionary entry holding a
        // variant that holds an array of strings.
        r = r < 0 ? r : sd_bus_message_open_container(call, 'e', "sv");
        r = r < 0 ? r : sd_bus_message_append_basic(call, 's', "Flags");
        r = r < 0 ? r : sd_bus_message_open_container(call, 'v', "as");
        r = r < 0 ? r : sd_bus_message_open_container(call, 'a', "s");
        for (const auto& flag : options.flags) {
            r = r < 0 ? r : sd_bus_message_append_basic(call, 's', flag.c_str());
        }
        // Closes, from the inside out, the string array, the variant, the entry and the
        // dictionary.
        for (int i = 0; i < 4 && r >= 0; ++i) {
            r = sd_bus_message_close_container(call);
        }
    }
    if (r >= 0) {
        r = sd_bus_call(bus.bus, call, 0, &reply.error, &reply.message);
    }
    // Released before check(), which may throw.
    sd_bus_message_unref(call);
    check(r, reply, "AddLight");
}

void PrivateBluez::setLightFlag(const std::string& address, const std::string& key, bool value) {
    BusRef bus;
    Reply reply;
    // A variant takes its own type first, here "b", and then the value.
    int r =
        sd_bus_call_method(bus.bus, "org.bluez", "/", mockInterface, "SetLightOption", &reply.error,
                           &reply.message, "ssv", address.c_str(), key.c_str(), "b", value ? 1 : 0);
    check(r, reply, "SetLightOption");
}

void PrivateBluez::dropLink(const std::string& address) {
    BusRef bus;
    Reply reply;
    int r = sd_bus_call_method(bus.bus, "org.bluez", "/", mockInterface, "DropLink", &reply.error,
                               &reply.message, "s", address.c_str());
    check(r, reply, "DropLink");
}

void PrivateBluez::setPowered(bool powered) {
    BusRef bus;
    Reply reply;
    int r = sd_bus_call_method(bus.bus, "org.bluez", "/", mockInterface, "SetPowered", &reply.error,
                               &reply.message, "b", powered ? 1 : 0);
    check(r, reply, "SetPowered");
}

void PrivateBluez::endDiscoveryAtNextStart() {
    BusRef bus;
    Reply reply;
    int r = sd_bus_call_method(bus.bus, "org.bluez", "/", mockInterface, "EndDiscoveryAtNextStart",
                               &reply.error, &reply.message, "");
    check(r, reply, "EndDiscoveryAtNextStart");
}

std::vector<std::pair<std::vector<std::uint8_t>, std::string>> PrivateBluez::writes(
    const std::string& address) {
    BusRef bus;
    Reply reply;
    int r = sd_bus_call_method(bus.bus, "org.bluez", "/", mockInterface, "GetWrites", &reply.error,
                               &reply.message, "s", address.c_str());
    check(r, reply, "GetWrites");
    std::vector<std::pair<std::vector<std::uint8_t>, std::string>> all;
    sd_bus_message_enter_container(reply.message, 'a', "(ays)");
    // Entering returns 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(reply.message, 'r', "ays") > 0) {
        const void* bytes = nullptr;
        std::size_t size = 0;
        const char* kind = nullptr;
        sd_bus_message_read_array(reply.message, 'y', &bytes, &size);
        sd_bus_message_read_basic(reply.message, 's', &kind);
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        // `bytes` and `kind` point into the reply, which is released on return, so both are
        // copied.
        all.emplace_back(std::vector<std::uint8_t>(first, first + size), kind);
        sd_bus_message_exit_container(reply.message);
    }
    return all;
}

std::pair<int, bool> PrivateBluez::link(const std::string& address) {
    BusRef bus;
    Reply reply;
    int r = sd_bus_call_method(bus.bus, "org.bluez", "/", mockInterface, "GetLink", &reply.error,
                               &reply.message, "s", address.c_str());
    check(r, reply, "GetLink");
    // sd-bus stores a D-Bus boolean as a whole int, so `linked` must not be a bool.
    std::int32_t connects = 0;
    int linked = 0;
    check(sd_bus_message_read(reply.message, "ib", &connects, &linked), reply, "GetLink");
    return {connects, linked != 0};
}

bool PrivateBluez::discovering() {
    BusRef bus;
    Reply reply;
    int value = 0;
    // The path is fixed to hci0, the constructor's default adapter.
    int r =
        sd_bus_get_property_trivial(bus.bus, "org.bluez", "/org/bluez/hci0", "org.bluez.Adapter1",
                                    "Discovering", &reply.error, 'b', &value);
    check(r, reply, "Discovering");
    return value != 0;
}

}  // namespace y4::test
