// A small JSON reader for tests that read back what the tools write (glTF
// models, pages). Not for hostile input: nesting is followed by recursion.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx::test {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;  // UTF-8
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in written order

    bool Has(std::string_view key) const;
    // The member of that name (the first, should there be several); throws
    // when there is none.
    const JsonValue& operator[](std::string_view key) const;
    const JsonValue& operator[](size_t index) const { return items.at(index); }
    size_t Size() const { return kind == Kind::Object ? members.size() : items.size(); }
};

// Throws std::runtime_error with the offset on text that is not JSON.
JsonValue ParseJson(std::string_view text);

}  // namespace qvx::test
