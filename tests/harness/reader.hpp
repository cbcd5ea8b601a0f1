// Reads what readelf prints of a binary, for the hardening checks: its
// lines' words and its symbol tables. Text in, facts out, so that each
// machine's way of listing its symbols is tested from captured lines, on any
// machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reader {

std::vector<std::string> words(const std::string &line);
// The words of every line that mentions a key, or of the first.
std::vector<std::vector<std::string>> lines_with(const std::string &text, const std::string &key);
std::vector<std::string> line_with(const std::string &text, const std::string &key);
bool has_word(const std::vector<std::string> &words, const std::string &word);

struct Symbol {
    std::string name;  // without a version suffix
    std::string type;
    std::uint64_t value;
    std::uint64_t size;
    std::string section;  // readelf's Ndx: UND for an import
};

// The symbols of readelf's symbol tables (readelf --syms -W).
std::vector<Symbol> symbols(const std::string &table);

}  // namespace reader
