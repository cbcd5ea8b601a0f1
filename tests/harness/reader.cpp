/*
 * Parses the text that tools such as readelf print into words and symbol records that tests can
 * compare. Lines are picked by a substring and split at whitespace, and a symbol table is read row
 * by row, with rows that don't fit skipped.
 */
#include "reader.hpp"

#include <algorithm>
#include <cstddef>
#include <sstream>

namespace reader {

std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

std::vector<std::vector<std::string>> lines_with(const std::string &text, const std::string &key)
{
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The key is sought in the raw line, so it may hold spaces, as "Build ID:" does, and may
        // match inside a longer word.
        if (line.find(key) != std::string::npos) {
            out.push_back(words(line));
        }
    }
    return out;
}

std::vector<std::string> line_with(const std::string &text, const std::string &key)
{
    const std::vector<std::vector<std::string>> all = lines_with(text, key);
    // No match gives an empty vector, so callers check the size before indexing.
    return all.empty() ? std::vector<std::string>{} : all.front();
}

bool has_word(const std::vector<std::string> &words, const std::string &word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::vector<Symbol> symbols(const std::string &table)
{
    std::vector<Symbol> out;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = words(line);
        // Num: Value Size Type Bind Vis Ndx Name, where some machines put a
        // note between Vis and Ndx ("[<localentry>: 8]") and a dynamic
        // symbol's version may follow ("@GLIBC_2.3.4 (3)").
        if (w.size() < 8 || w[0].back() != ':' || w[0] == "Num:") {
            // A row without a name has only seven words and is dropped here too.
            continue;
        }
        std::size_t ndx = 6;
        // "[<localentry>: 8]" splits into words 6 and 7, so ndx ends at 8 and the name is word 9.
        if (w[ndx].front() == '[') {
            while (ndx < w.size() && w[ndx].back() != ']') {
                ++ndx;
            }
            ++ndx;
        }
        if (ndx + 1 < w.size()) {
            const std::string &name = w[ndx + 1];
            // Values are bare hexadecimal; base 0 lets a size be decimal or 0x-prefixed.
            out.push_back({name.substr(0, name.find('@')), w[3], std::stoull(w[1], nullptr, 16),
                           std::stoull(w[2], nullptr, 0), w[ndx]});
        }
    }
    return out;
}

}  // namespace reader
