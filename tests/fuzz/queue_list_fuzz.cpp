// The printer list as the print script prints it: one JSON array of queue names, or null.
#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <cstdint>
#include <string_view>

#include "body_stream.h"
#include "printing/printer_selection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view output(reinterpret_cast<const char*>(data), size);
    auto names = y4::parseQueueList(output);
    if (!names) {
        Y4_FUZZ_CHECK(!names.error().message.empty());
        return 0;
    }
    boost::json::array array;
    for (const auto& name : *names) {
        array.emplace_back(name);
    }
    auto again = y4::parseQueueList(boost::json::serialize(array) + "\r\n");
    Y4_FUZZ_CHECK(again && *again == *names);
    return 0;
}
