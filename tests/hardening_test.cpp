// The Release binary keeps the protections its build asks for; each row
// fails when someone drops the flag behind it.

#include "run.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readelf(const std::vector<std::string> &args)
{
    run::Options o;
    o.args = args;
    o.args.emplace_back("-W");
    o.args.push_back(run::target(AGS_PROGRAM).path);
    o.env = std::vector<std::string>{"LC_ALL=C"};
    const run::Result r = run::run(AGS_READELF, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

// The words of the first line that mentions a key.
std::vector<std::string> line_with(const std::string &text, const std::string &key)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(key) != std::string::npos) {
            return words(line);
        }
    }
    return {};
}

bool has_word(const std::vector<std::string> &words, const std::string &word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

TEST(Hardening, PositionIndependentExecutable)
{
    EXPECT_TRUE(has_word(line_with(readelf({"-h"}), "Type:"), "DYN"));
    EXPECT_TRUE(has_word(line_with(readelf({"-d"}), "FLAGS_1"), "PIE"));
}

TEST(Hardening, SymbolsBoundAtStartup)
{
    EXPECT_NE(readelf({"-d"}).find("BIND_NOW"), std::string::npos);
}

TEST(Hardening, RelocationsReadOnlyAfterStartup)
{
    EXPECT_FALSE(line_with(readelf({"-l"}), "GNU_RELRO").empty());
}

TEST(Hardening, StackNotExecutable)
{
    // Type, offset, two addresses, two sizes, then the flags.
    const std::vector<std::string> stack = line_with(readelf({"-l"}), "GNU_STACK");
    ASSERT_GE(stack.size(), 7U);
    EXPECT_EQ(stack[6], "RW");
}

// Symbol names from readelf's symbol tables, without version suffixes.
std::vector<std::string> symbol_names(const std::string &table)
{
    std::vector<std::string> names;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = words(line);
        // Num: Value Size Type Bind Vis Ndx Name
        if (w.size() >= 8 && w[0].back() == ':') {
            names.push_back(w[7].substr(0, w[7].find('@')));
        }
    }
    return names;
}

TEST(Hardening, PrintfFortified)
{
#ifndef __va_arg_pack
    // glibc 2.36 fortifies printf in C++ only through a GCC builtin.
    GTEST_SKIP() << "this compiler cannot fortify printf with these C library headers";
#endif
    // A dynamic binary imports the checked printf; a static one carries it.
    const std::vector<std::string> names = symbol_names(readelf({"--dyn-syms", "--syms"}));
    EXPECT_TRUE(has_word(names, "__printf_chk"));
    EXPECT_FALSE(has_word(names, "printf")) << "plain printf is still used";
}

}  // namespace
