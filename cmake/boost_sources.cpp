// Boost.JSON and Boost.URL compiled from their sources for the Windows build, which has no
// Boost libraries of the system's own to link.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
