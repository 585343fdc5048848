// Boost.JSON and Boost.URL compiled from their sources with the fuzz build's instrumentation:
// linked into the targets, these definitions come before the shared libraries', so the
// fuzzer sees the coverage of the JSON and URL parsers our readers stand on.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
