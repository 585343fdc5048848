/*
 * Carries D-Bus traffic with BlueZ over one sd-bus connection and turns replies and signals into
 * plain maps and strings. Blocking calls go through `request`, which builds the message, waits for
 * the answer and hands back the reply. Signals take another path: `watchChanges` registers
 * `onSignal`, which runs only while `drain` processes the connection and queues what it read in
 * `changes_` until `takeChanges` empties it. A caller that wants a gapless picture watches first,
 * then fetches `managedObjects`, then alternates `wait` and `takeChanges`. The readers at the top
 * consume message containers strictly in order, and one negative code ends the whole read.
 */
#include "bluez_bus_linux.h"

#include <poll.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

namespace y4::ble::bluez {

namespace {

// Owns an sd_bus_error and a reply for the length of one call.
struct CallResult {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    ~CallResult() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
    // Prefers the text that came with the D-Bus error; without one, `code` is a negative errno, so
    // its sign is turned for strerror.
    Error failure(int code, const char* what) const {
        std::string message = what;
        message += ": ";
        message += error.message != nullptr ? error.message : std::strerror(-code);
        return Error{message};
    }
};

// Owns one message reference. Unref accepts null, so this can be declared before the call that
// fills it and still clean up when that call fails.
struct MessageRef {
    sd_bus_message* message = nullptr;
    ~MessageRef() { sd_bus_message_unref(message); }
};

// Reads one variant: peeks at the type inside, enters, reads by that type and leaves again. On
// success the read position stands just after the variant, ready for the next entry.
int readValue(sd_bus_message* message, Value& into) {
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(message, nullptr, &contents);
    if (r < 0) {
        return r;
    }
    std::string signature = contents;
    r = sd_bus_message_enter_container(message, 'v', contents);
    if (r < 0) {
        return r;
    }
    if (signature == "b") {
        // sd-bus stores a D-Bus boolean as an int; a C++ bool would be too small for what it
        // writes.
        int value = 0;
        r = sd_bus_message_read_basic(message, 'b', &value);
        into = value != 0;
    } else if (signature == "s" || signature == "o") {
        const char* value = nullptr;
        // The string still belongs to the message, so it is copied before the message can go away.
        // Object paths end up as strings too, which lets `text` read them.
        r = sd_bus_message_read_basic(message, signature[0], &value);
        into = std::string(value != nullptr ? value : "");
    } else if (signature == "n") {
        std::int16_t value = 0;
        r = sd_bus_message_read_basic(message, 'n', &value);
        into = std::int64_t{value};
    } else if (signature == "as") {
        char** list = nullptr;
        // The array and its strings are allocated for the caller, so each string is freed once
        // copied, and the array after the loop.
        r = sd_bus_message_read_strv(message, &list);
        std::vector<std::string> values;
        for (char** at = list; at != nullptr && *at != nullptr; ++at) {
            values.emplace_back(*at);
            std::free(*at);
        }
        std::free(list);
        into = std::move(values);
    } else {
        // The content must be consumed even when it is not wanted, as a container cannot be left
        // with unread data. The property keeps its name in the map with an empty value, so a
        // lookup by name still shows that it was sent.
        r = sd_bus_message_skip(message, contents);
        into = std::monostate{};
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(message);
}

// a{sv}
int readProperties(sd_bus_message* message, Properties& into) {
    int r = sd_bus_message_enter_container(message, 'a', "{sv}");
    if (r < 0) {
        return r;
    }
    // Entering gives a positive number for an entry, 0 at the end of the array and a negative
    // errno on failure, so the check after the loop tells the last two apart.
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* name = nullptr;
        if ((r = sd_bus_message_read_basic(message, 's', &name)) < 0) {
            return r;
        }
        Value value;
        if ((r = readValue(message, value)) < 0) {
            return r;
        }
        into[name] = std::move(value);
        if ((r = sd_bus_message_exit_container(message)) < 0) {
            return r;
        }
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(message);
}

// a{sa{sv}}
int readInterfaces(sd_bus_message* message, Interfaces& into) {
    int r = sd_bus_message_enter_container(message, 'a', "{sa{sv}}");
    if (r < 0) {
        return r;
    }
    while ((r = sd_bus_message_enter_container(message, 'e', "sa{sv}")) > 0) {
        const char* name = nullptr;
        if ((r = sd_bus_message_read_basic(message, 's', &name)) < 0) {
            return r;
        }
        // Indexing creates the entry before anything is read, so an interface without properties
        // is still listed.
        if ((r = readProperties(message, into[name])) < 0) {
            return r;
        }
        if ((r = sd_bus_message_exit_container(message)) < 0) {
            return r;
        }
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(message);
}

// Appends to `into` rather than replacing it. An empty array adds nothing, since the list is then
// null or ends at once.
int readStrings(sd_bus_message* message, std::vector<std::string>& into) {
    char** list = nullptr;
    int r = sd_bus_message_read_strv(message, &list);
    for (char** at = list; at != nullptr && *at != nullptr; ++at) {
        into.emplace_back(*at);
        std::free(*at);
    }
    std::free(list);
    return r;
}

const Value* find(const Properties& properties, const std::string& name) {
    auto found = properties.find(name);
    return found == properties.end() ? nullptr : &found->second;
}

}  // namespace

// A missing property and one of another type both read as false. Whoever must tell "false" from
// "not sent" has to check `contains` first.
bool flag(const Properties& properties, const std::string& name) {
    const Value* value = find(properties, name);
    return value != nullptr && std::holds_alternative<bool>(*value) && std::get<bool>(*value);
}

std::string text(const Properties& properties, const std::string& name) {
    const Value* value = find(properties, name);
    if (value == nullptr || !std::holds_alternative<std::string>(*value)) {
        return "";
    }
    return std::get<std::string>(*value);
}

std::vector<std::string> texts(const Properties& properties, const std::string& name) {
    const Value* value = find(properties, name);
    if (value == nullptr || !std::holds_alternative<std::vector<std::string>>(*value)) {
        return {};
    }
    return std::get<std::vector<std::string>>(*value);
}

namespace {

std::uint64_t microseconds(std::chrono::milliseconds timeout) {
    // sd-bus reads 0 as "its own default", which is far longer than any wait here.
    auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    // Zero and negative times become 1000 µs, as a negative count would turn into a huge wait when
    // made unsigned; 5 s gives 5000000.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(usec, 1000));
}

}  // namespace

Result<std::shared_ptr<Bus>> Bus::openSystem(const std::string& address,
                                             std::chrono::milliseconds timeout) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) {
        r = sd_bus_set_address(
            bus, address.empty() ? "unix:path=/run/dbus/system_bus_socket" : address.c_str());
    }
    if (r >= 0) {
        // Makes sd-bus introduce itself with the Hello call, which a message bus demands before it
        // passes on other messages. It has to be set before the start.
        r = sd_bus_set_bus_client(bus, 1);
    }
    if (r >= 0) {
        // Set before the start, so that the greeting the start sends is held to it too.
        r = sd_bus_set_method_call_timeout(bus, microseconds(timeout));
    }
    if (r >= 0) {
        r = sd_bus_start(bus);
    }
    if (r < 0) {
        // Also right when `sd_bus_new` itself failed, as unref ignores null.
        sd_bus_unref(bus);
        return fail(std::string("kunde inte nå systembussen: ") + std::strerror(-r));
    }
    // The constructor is private, which rules out `make_shared`. From here on the Bus owns the
    // connection.
    return std::shared_ptr<Bus>(new Bus(bus));
}

Bus::~Bus() {
    // Each slot holds a reference to the connection and a pointer to this object, so the slots go
    // first; the flush then writes out what is still queued before closing.
    for (sd_bus_slot* slot : slots_) {
        sd_bus_slot_unref(slot);
    }
    sd_bus_flush_close_unref(bus_);
}

Result<Objects> Bus::managedObjects(std::chrono::milliseconds timeout) {
    MessageRef reply;
    if (auto answered = request("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                                timeout, {}, &reply.message);
        !answered) {
        return std::unexpected(Error{"BlueZ svarar inte: " + answered.error().message});
    }
    sd_bus_message* message = reply.message;
    Objects objects;
    int r = sd_bus_message_enter_container(message, 'a', "{oa{sa{sv}}}");
    // The loop ends with r at 0 after the last object, or negative on failure, also when the outer
    // array could not be entered. A partly read tree is never returned.
    while (r >= 0 && (r = sd_bus_message_enter_container(message, 'e', "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if ((r = sd_bus_message_read_basic(message, 'o', &path)) < 0 ||
            (r = readInterfaces(message, objects[path])) < 0) {
            break;
        }
        r = sd_bus_message_exit_container(message);
    }
    if (r < 0) {
        return fail(std::string("oväntat svar från BlueZ: ") + std::strerror(-r));
    }
    return objects;
}

// On success the caller owns `*reply` and must unref it. A negative result from `append` stops the
// call before anything is sent.
Result<> Bus::request(const std::string& path, const char* interface, const char* member,
                      std::chrono::milliseconds timeout,
                      const std::function<int(sd_bus_message*)>& append, sd_bus_message** reply) {
    MessageRef message;
    int r = sd_bus_message_new_method_call(bus_, &message.message, service, path.c_str(), interface,
                                           member);
    if (r >= 0 && append) {
        r = append(message.message);
    }
    if (r < 0) {
        return fail(std::string("kunde inte bygga anropet ") + member);
    }
    CallResult result;
    // Blocks until the answer or the timeout. Signals that arrive meanwhile are queued inside
    // sd-bus and reach `onSignal` at the next `drain`.
    r = sd_bus_call(bus_, message.message, microseconds(timeout), &result.error, reply);
    if (r < 0) {
        return std::unexpected(result.failure(r, member));
    }
    return {};
}

Result<> Bus::call(const std::string& path, const char* interface, const char* member,
                   std::chrono::milliseconds timeout,
                   const std::function<int(sd_bus_message*)>& append) {
    MessageRef reply;
    return request(path, interface, member, timeout, append, &reply.message);
}

Result<> Bus::send(const std::string& path, const char* interface, const char* member) {
    MessageRef message;
    int r = sd_bus_message_new_method_call(bus_, &message.message, service, path.c_str(), interface,
                                           member);
    if (r >= 0) {
        // Tells the receiver not to answer, so success here means only that the message was sent;
        // a refusal by BlueZ goes unnoticed.
        r = sd_bus_message_set_expect_reply(message.message, 0);
    }
    if (r >= 0) {
        r = sd_bus_send(bus_, message.message, nullptr);
    }
    if (r >= 0) {
        // Sending may leave the message in the queue when the socket is full; the flush waits
        // until it is written.
        r = sd_bus_flush(bus_);
    }
    if (r < 0) {
        return fail(std::string(member) + ": " + std::strerror(-r));
    }
    return {};
}

Result<bool> Bus::boolProperty(const std::string& path, const char* interface, const char* name,
                               std::chrono::milliseconds timeout) {
    MessageRef reply;
    auto answered = request(
        path, "org.freedesktop.DBus.Properties", "Get", timeout,
        [&](sd_bus_message* message) {
            return sd_bus_message_append(message, "ss", interface, name);
        },
        &reply.message);
    if (!answered) {
        return std::unexpected(answered.error());
    }
    int value = 0;
    // `Get` wraps its answer in a variant. One that holds anything but a boolean fails the read
    // instead of passing for false.
    if (int r = sd_bus_message_read(reply.message, "v", "b", &value); r < 0) {
        return fail(std::string(name) + ": " + std::strerror(-r));
    }
    return value != 0;
}

// Call this once per Bus, and before `managedObjects`: a change that falls between the two is then
// collected rather than lost. A second call would register the rules again and collect each signal
// twice.
Result<> Bus::watchChanges() {
    static constexpr const char* rules[] = {
        "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager'",
        "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',"
        "member='PropertiesChanged'",
    };
    for (const char* rule : rules) {
        sd_bus_slot* slot = nullptr;
        int r = sd_bus_add_match(bus_, &slot, rule, &Bus::onSignal, this);
        if (r < 0) {
            return fail(std::string("kunde inte lyssna på BlueZ: ") + std::strerror(-r));
        }
        // Stored at once, so the destructor releases the first match even if the second cannot be
        // added.
        slots_.push_back(slot);
    }
    return {};
}

// Records a signal and leaves acting on it to the owner of the Bus. It returns 0 in every case, so
// other handlers still get their turn and a signal that cannot be read is dropped.
int Bus::onSignal(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* bus = static_cast<Bus*>(self);
    Change change;
    const char* member = sd_bus_message_get_member(message);
    if (member == nullptr) {
        return 0;
    }
    int r = 0;
    if (std::strcmp(member, "InterfacesAdded") == 0 ||
        std::strcmp(member, "InterfacesRemoved") == 0) {
        const char* path = nullptr;
        if (sd_bus_message_read_basic(message, 'o', &path) < 0) {
            return 0;
        }
        change.path = path;
        // "Interfaces" takes up indexes 0 to 9, so index 10 is the 'A' of "Added" or the 'R' of
        // "Removed".
        if (member[10] == 'A') {
            change.kind = Change::Kind::added;
            r = readInterfaces(message, change.interfaces);
        } else {
            change.kind = Change::Kind::removed;
            r = readStrings(message, change.removed);
        }
    } else if (std::strcmp(member, "PropertiesChanged") == 0) {
        const char* interface = nullptr;
        if (sd_bus_message_read_basic(message, 's', &interface) < 0) {
            return 0;
        }
        // The changed object is the one that sent the signal, whereas the two signals above name
        // it as their first argument.
        change.path = sd_bus_message_get_path(message);
        r = readProperties(message, change.interfaces[interface]);
        if (r >= 0) {
            r = readStrings(message, change.invalidated);
        }
    } else {
        return 0;
    }
    // Only a signal read to its end is queued, so no half-filled change gets out.
    if (r >= 0) {
        bus->changes_.push_back(std::move(change));
    }
    return 0;
}

// Hands over the changes in order of arrival and leaves the list empty. Take them between waits:
// `wait` returns at once while any are left.
std::vector<Change> Bus::takeChanges() {
    return std::exchange(changes_, {});
}

Result<> Bus::drain() {
    for (;;) {
        // Each call handles at most one step and returns a positive number if there was something
        // to do, so it is repeated until 0.
        int r = sd_bus_process(bus_, nullptr);
        if (r < 0) {
            return fail(std::string("förbindelsen med BlueZ bröts: ") + std::strerror(-r));
        }
        if (r == 0) {
            return {};
        }
    }
}

Result<> Bus::wait(Clock::time_point deadline, int wakeFd) {
    // Messages sd-bus has already taken off the socket would not make it readable, so the poll
    // could sleep past them; they are handled first.
    if (auto drained = drain(); !drained) {
        return drained;
    }
    if (!changes_.empty()) {
        return {};
    }
    // Rounds down to whole milliseconds, and the poll adds one back: 20.7 ms left becomes 20, then
    // a wait of 21. With less than 1 ms left it returns at once. Success does not tell a timeout
    // from an arrival, so callers check the clock or the changes themselves.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return {};
    }
    pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                     {wakeFd, POLLIN, 0}};
    // Without a `wakeFd` only the first entry is polled. The descriptor is not read here, so once
    // signalled it keeps ending later waits until someone resets it.
    int r = ::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
    // An interrupted poll counts as an early wake-up, not as an error.
    if (r < 0 && errno != EINTR) {
        return fail(std::string("poll: ") + std::strerror(errno));
    }
    return drain();
}

}  // namespace y4::ble::bluez
