#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace y4::http {

// Header fields in the order they were added; names compare without regard to letter case.
class Headers {
  public:
    using Field = std::pair<std::string, std::string>;

    // The first value of `name`, if any.
    std::optional<std::string_view> get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }
    // Replaces every value of `name` with `value`.
    void set(std::string_view name, std::string value);
    // Adds a further value of `name` (Set-Cookie).
    void add(std::string_view name, std::string value);
    void remove(std::string_view name);

    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }
    std::size_t size() const { return fields_.size(); }

  private:
    std::vector<Field> fields_;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace y4::http
