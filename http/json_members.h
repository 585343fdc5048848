#pragma once

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace y4 {

// Whether a decoder refuses members that the record does not have (requests) or skips them
// (files written by other versions).
enum class UnknownMembers { refuse, ignore };

// The strict readers of one member's value: the exact JSON type or false.
bool readText(const boost::json::value& json, std::string& into);
bool readFlag(const boost::json::value& json, bool& into);
// Only integers written without a fraction or an exponent that fit 64 bits.
bool readWhole(const boost::json::value& json, std::int64_t& into);

// Reads the members of one JSON object into a record: each known member is handed to its
// reader; unknown ones fail or are skipped. A missing member leaves its field as it is.
class ObjectReader {
  public:
    ObjectReader(const boost::json::value& json, UnknownMembers unknown)
        : object_(json.if_object()), unknown_(unknown) {}

    bool isObject() const { return object_ != nullptr; }

    // Calls `read(value)` for the member `name` when it is present.
    template <typename Read>
    bool member(std::string_view name, Read&& read) {
        auto found = object_->find(name);
        if (found == object_->end()) {
            return true;
        }
        ++known_;
        return read(found->value());
    }

    // The members of the common kinds, read by the strict readers below.
    bool text(std::string_view name, std::string& into) {
        return member(name, [&into](const boost::json::value& v) { return readText(v, into); });
    }
    bool flag(std::string_view name, bool& into) {
        return member(name, [&into](const boost::json::value& v) { return readFlag(v, into); });
    }
    bool whole(std::string_view name, std::int64_t& into) {
        return member(name, [&into](const boost::json::value& v) { return readWhole(v, into); });
    }
    // A member that is a record of its own, decoded by `decode(value, unknown)` with the same
    // rule for unknown members.
    template <typename Record, typename Decode>
    bool record(std::string_view name, Record& into, Decode decode) {
        return member(name, [&](const boost::json::value& value) {
            auto decoded = decode(value, unknown_);
            if (decoded) {
                into = std::move(*decoded);
            }
            return decoded.has_value();
        });
    }

    // After every member was asked for: false when one was not known and must be refused.
    bool unknownAllowed() const {
        return unknown_ == UnknownMembers::ignore || known_ == object_->size();
    }

  private:
    const boost::json::object* object_;
    UnknownMembers unknown_;
    std::size_t known_ = 0;
};

// Decodes one JSON object into a new record: `readMembers(reader, record)` asks for each
// member. Fails with `notObject` when the value is no object, with `invalid` when a member
// cannot be read or an unknown one must be refused.
template <typename Record, typename ReadMembers>
Result<Record> decodeObject(const boost::json::value& json, UnknownMembers unknown,
                            std::string_view notObject, std::string_view invalid,
                            ReadMembers readMembers) {
    ObjectReader reader(json, unknown);
    if (!reader.isObject()) {
        return fail(std::string(notObject));
    }
    Record record;
    if (!readMembers(reader, record) || !reader.unknownAllowed()) {
        return fail(std::string(invalid));
    }
    return record;
}

// Reads a text member: a missing member or null keeps `into` as it is (true); any other type
// than text fails (false).
bool readText(const boost::json::object& object, std::string_view key, std::string& into);

// Parses `text` as exactly one JSON value (white space around it allowed, nothing else) and
// decodes it with `decode(value, unknown)`.
template <typename Record, typename Decode>
Result<Record> parseWhole(std::string_view text, UnknownMembers unknown, Decode decode) {
    boost::system::error_code ec;
    // parse() refuses anything but white space after the one value.
    boost::json::value json = boost::json::parse(text, ec);
    if (ec) {
        return fail("ogiltig JSON: " + ec.message());
    }
    return decode(json, unknown);
}

}  // namespace y4
