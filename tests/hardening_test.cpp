// The Release binary keeps the protections its build asks for; each row fails
// when someone drops the flag behind it. Each is checked where it shows: on
// the binary, or, for those that change no byte of so small a program, on the
// line that compiled it, from its build tree or, for a binary without one
// (as installed), from the switches its debug information records.

#include "reader.hpp"
#include "run.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <elf.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using reader::has_word;
using reader::line_with;
using reader::lines_with;
using reader::Symbol;
using reader::symbols;
using reader::words;

const run::Target Ags = run::target(AGS_PROGRAM);

class Hardening : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!AGS_HARDENED) {
            GTEST_SKIP() << "a " << AGS_CONFIG
                         << " build, at -O0: only optimised builds carry the protections";
        }
        if (AGS_SANITIZED) {
            GTEST_SKIP() << "a sanitized build, whose runtime replaces the checked functions";
        }
    }
};

std::string readelf(const std::vector<std::string> &args, const std::string &file = Ags.path)
{
    run::Options o;
    o.args = args;
    o.args.emplace_back("-W");
    o.args.push_back(file);
    o.env = std::vector<std::string>{"LC_ALL=C"};
    const run::Result r = run::run(AGS_READELF, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

TEST_F(Hardening, PositionIndependentExecutable)
{
    EXPECT_TRUE(has_word(line_with(readelf({"-h"}), "Type:"), "DYN"));
    EXPECT_TRUE(has_word(line_with(readelf({"-d"}), "FLAGS_1"), "PIE"));
}

TEST_F(Hardening, SymbolsBoundAtStartup)
{
    EXPECT_NE(readelf({"-d"}).find("BIND_NOW"), std::string::npos);
}

TEST_F(Hardening, RelocationsReadOnlyAfterStartup)
{
    EXPECT_FALSE(line_with(readelf({"-l"}), "GNU_RELRO").empty());
}

TEST_F(Hardening, StackNotExecutable)
{
    // Type, offset, two addresses, two sizes, then the flags.
    const std::vector<std::string> stack = line_with(readelf({"-l"}), "GNU_STACK");
    ASSERT_GE(stack.size(), 7U);
    EXPECT_EQ(stack[6], "RW");
}

// The file that holds the binary's symbols and debug information: the
// binary, or, once stripped, the file that its build ID names under the
// debug folder, as Debian's -dbgsym packages install it. Empty if none.
std::string debug_file()
{
    if (!line_with(readelf({"-S"}), ".symtab").empty()) {
        return Ags.path;
    }
    const std::vector<std::string> id = line_with(readelf({"-n"}), "Build ID:");
    if (id.empty() || id.back().size() < 3) {
        return "";
    }
    const char *root = std::getenv("AGS_TEST_DEBUG_DIR");
    const std::string path = std::string(root != nullptr ? root : "/usr/lib/debug") +
                             "/.build-id/" + id.back().substr(0, 2) + "/" + id.back().substr(2) +
                             ".debug";
    return std::filesystem::exists(path) ? path : "";
}

// main, from the binary's symbols or its debug symbols.
std::optional<Symbol> main_symbol()
{
    const std::string file = debug_file();
    if (file.empty()) {
        ADD_FAILURE() << Ags.path << " is stripped, and its debug symbols are not installed "
                      << "(Debian: ags-dbgsym; AGS_TEST_DEBUG_DIR names another folder)";
        return std::nullopt;
    }
    const std::vector<Symbol> table = symbols(readelf({"--syms"}, file));
    const auto found = std::find_if(table.begin(), table.end(), [](const Symbol &s) {
        return s.type == "FUNC" && s.name == "main";
    });
    if (found == table.end()) {
        ADD_FAILURE() << "no function main in " << file;
        return std::nullopt;
    }
    return *found;
}

// glibc fortifies printf in C++ through a GCC builtin, and from 2.40 for
// Clang through functions of its own; glibc 2.36's headers give Clang none.
// (Its own mark for the second, __fortify_use_clang, is set only where
// _FORTIFY_SOURCE is, which these tests are not compiled with.)
#if defined(__va_arg_pack) || (defined(__clang__) && defined(__GLIBC__) &&                         \
                               (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 40)))
constexpr bool HeadersFortifyPrintf = true;
#else
constexpr bool HeadersFortifyPrintf = false;
#endif

bool has_symbol(const std::vector<Symbol> &table, const std::string &name)
{
    return std::any_of(table.begin(), table.end(),
                       [&name](const Symbol &s) { return s.name == name; });
}

// A function or its va_list form (printf or vprintf), in its checked form
// (__printf_chk or __vprintf_chk) or not.
bool has_either(const std::vector<Symbol> &table, const std::string &name, bool checked)
{
    const auto named = [checked](const std::string &n) { return checked ? "__" + n + "_chk" : n; };
    return has_symbol(table, named(name)) || has_symbol(table, named("v" + name));
}

// What is wrong with how the binary calls printf and fprintf, if anything.
// What a dynamic binary imports is what its code calls; a static one links
// in the checked pair, and printf, only if called, but carries the C
// library's own fprintf for its messages. Clang's calls go through the
// headers' own printf and fprintf, which take a va_list.
std::vector<std::string> unchecked_printf()
{
    const bool dynamic = !line_with(readelf({"-d"}), "(NEEDED)").empty();
    std::vector<Symbol> table = symbols(readelf({dynamic ? "--dyn-syms" : "--syms"}));
    if (dynamic) {
        std::erase_if(table, [](const Symbol &s) { return s.section != "UND"; });
    }
    const std::string how = dynamic ? " is imported" : " is linked in";
    std::vector<std::string> problems;
    const auto say = [&problems, &how](const char *what, const std::string &f) {
        problems.push_back(what);
        problems.back().append(f).append(how);
    };
    for (const std::string f : {"printf", "fprintf"}) {
        if (!has_either(table, f, true)) {
            say("no checked ", f);
        }
        if (has_either(table, f, false) && (dynamic || f == "printf")) {
            say("plain ", f);
        }
    }
    return problems;
}

TEST_F(Hardening, PrintfFortified)
{
    if (!HeadersFortifyPrintf) {
        GTEST_SKIP() << "this compiler cannot fortify printf with these C library headers";
    }
    EXPECT_EQ(unchecked_printf(), std::vector<std::string>{});
}

// The first bytes of main's code, found through the loadable segments.
std::string start_of_main(std::size_t count)
{
    const std::optional<Symbol> main = main_symbol();
    if (!main) {
        return "";
    }
    // LOAD Offset VirtAddr PhysAddr FileSiz MemSiz Flags Align
    for (const std::vector<std::string> &load : lines_with(readelf({"-l"}), "LOAD")) {
        if (load.size() < 5 || load[0] != "LOAD") {
            continue;
        }
        const std::uint64_t offset = std::stoull(load[1], nullptr, 16);
        const std::uint64_t address = std::stoull(load[2], nullptr, 16);
        const std::uint64_t size = std::stoull(load[4], nullptr, 16);
        if (main->value >= address && main->value + count <= address + size) {
            return run::slurp(Ags.path).substr(
                static_cast<std::size_t>(offset + (main->value - address)), count);
        }
    }
    ADD_FAILURE() << "main lies in no loadable segment";
    return "";
}

std::uint32_t little_endian_word(const std::string &bytes, std::size_t at)
{
    std::uint32_t w = 0;
    for (std::size_t i = 4; i-- > 0;) {
        w = w << 8U | static_cast<unsigned char>(bytes.at(at + i));
    }
    return w;
}

TEST_F(Hardening, MainIsAControlFlowLandingPad)
{
    switch (run::elf_machine(Ags.path)) {
    case EM_X86_64:
        // -fcf-protection: an indirect branch may land only on endbr64.
        EXPECT_EQ(start_of_main(4), std::string("\xf3\x0f\x1e\xfa")) << "main lacks endbr64";
        break;
    case EM_386:
        EXPECT_EQ(start_of_main(4), std::string("\xf3\x0f\x1e\xfb")) << "main lacks endbr32";
        break;
    case EM_AARCH64: {
        // -mbranch-protection: main signs its return address, perhaps after a BTI landing pad.
        const std::string code = start_of_main(8);
        const std::uint32_t bti_c = 0xd503245f;
        const std::uint32_t paciasp = 0xd503233f;
        const std::uint32_t pacibsp = 0xd503237f;
        std::uint32_t first = little_endian_word(code, 0);
        if (first == bti_c) {
            first = little_endian_word(code, 4);
        }
        EXPECT_TRUE(first == paciasp || first == pacibsp)
            << "main does not sign its return address: " << std::hex << first;
        break;
    }
    default:
        GTEST_SKIP() << "no landing-pad check for this machine";
    }
}

// The switches that compiled main.cpp into a binary: the line in its build
// tree, as the project's own script reads it, with the object it wrote; or,
// with no build tree beside the binary, the switches that GCC recorded in
// its debug information, with no object.
struct Build {
    std::vector<std::string> line;
    std::string object;
};

std::optional<Build> build_of(const std::string &binary)
{
    run::Options o;
    o.args = {"-DBINARY=" + binary, "-P", AGS_COMPILE_LINE};
    const run::Result r = run::run(AGS_CMAKE, o);
    Build build;
    if (r.exit_code == 0) {
        std::istringstream lines(r.out);
        std::getline(lines, build.object);
        for (std::string word; std::getline(lines, word);) {
            build.line.push_back(word);
        }
        return build;
    }
    const std::string file = debug_file();
    if (!file.empty()) {
        const std::string key = "DW_AT_producer";
        std::istringstream lines(readelf({"--debug-dump=info"}, file));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find(key);
            if (at != std::string::npos && line.find("GNU C++") != std::string::npos) {
                // DW_AT_producer : (indirect string, offset: 0x..): GNU C++17 12.2.0 -O2 ...
                build.line = words(line.substr(line.find("GNU C++")));
                return build;
            }
        }
    }
    ADD_FAILURE() << "no line that compiled main.cpp into " << binary
                  << " in a build tree beside it, and no switches recorded in "
                  << (file.empty() ? "its debug symbols, which are not installed" : file) << ":\n"
                  << r.err;
    return std::nullopt;
}

// Of the compile line's words that start with any of the prefixes, the last,
// since the last one given is the one that counts.
std::optional<std::string> last_of(const std::vector<std::string> &line,
                                   const std::vector<std::string> &prefixes)
{
    for (auto w = line.rbegin(); w != line.rend(); ++w) {
        for (const std::string &prefix : prefixes) {
            if (w->rfind(prefix, 0) == 0) {
                return *w;
            }
        }
    }
    return std::nullopt;
}

TEST_F(Hardening, CompiledWithWhatTheBinaryCannotShow)
{
    const std::optional<Build> build = build_of(Ags.path);
    ASSERT_TRUE(build);
    // main keeps no array on its stack, so neither of these changes its code.
    EXPECT_EQ(last_of(build->line, {"-fstack-protector", "-fno-stack-protector"}),
              "-fstack-protector-strong");
    EXPECT_EQ(last_of(build->line, {"-fstack-clash-protection", "-fno-stack-clash-protection"}),
              "-fstack-clash-protection");
}

// The whole of control-flow protection shows in the object's property note:
// landing pads and return-address protection both, where main's first
// instruction shows only one of them. The linked binary loses the note (the
// C library's start files carry none), so without the object the recorded
// switch is the evidence.
TEST_F(Hardening, CompiledForFullControlFlowProtection)
{
    const std::optional<Build> build = build_of(Ags.path);
    ASSERT_TRUE(build);
    std::string wanted;
    std::vector<std::string> switches;
    switch (run::elf_machine(Ags.path)) {
    case EM_X86_64:
    case EM_386:
        wanted = "x86 feature: IBT, SHSTK";
        switches = {"-fcf-protection"};
        break;
    case EM_AARCH64:
        wanted = "AArch64 feature: BTI, PAC";
        switches = {"-mbranch-protection"};
        break;
    default:
        GTEST_SKIP() << "no property note known for this machine";
    }
    if (build->object.empty()) {
        const std::string full = switches.front() == "-fcf-protection"
                                     ? "-fcf-protection=full"
                                     : "-mbranch-protection=standard";
        EXPECT_EQ(last_of(build->line, switches), full);
        return;
    }
    const std::string notes = readelf({"-n"}, build->object);
    if (notes.find(wanted) != std::string::npos) {
        return;
    }
    // GCC 16 records arm64's marks in the object's build attributes instead;
    // the linker still writes them to the binary's note.
    if (wanted.rfind("AArch64", 0) == 0) {
        const std::string attributes = readelf({"-A"}, build->object);
        const auto on = [&attributes](const std::string &tag) {
            const auto lines = lines_with(attributes, tag + ":");
            return lines.size() == 1 && lines[0].size() >= 2 && lines[0][1] == "1";
        };
        if (on("Tag_Feature_BTI") && on("Tag_Feature_PAC")) {
            return;
        }
        ADD_FAILURE() << "no \"" << wanted << "\" in " << build->object
                      << ", nor BTI and PAC in its attributes:\n"
                      << notes << attributes;
        return;
    }
    ADD_FAILURE() << "no \"" << wanted << "\" in " << build->object << ":\n" << notes;
}

// The fortify level is a setting of the build, and the C library's headers
// turn -D_FORTIFY_SOURCE, the optimiser and the compiler into it, so it is
// read from the preprocessor's macros on the line that compiled main.cpp.
// glibc treats levels 2 and 3 alike in printf; level 3 lets the checks of
// functions that write into a buffer use sizes known only at run time.
TEST_F(Hardening, CompiledAtFortifyLevel3)
{
    run::Options o;
    o.args = {"-DBINARY=" + Ags.path, "-DMACROS=ON", "-P", AGS_COMPILE_LINE};
    o.env = run::c_locale();
    const run::Result r = run::run(AGS_CMAKE, o);
    // Only a program with no build tree beside it, as installed, has no line
    // to read; a build tree whose line cannot be found is a fault.
    if (r.exit_code != 0 && r.err.find("no ags.objects beside it") != std::string::npos) {
        GTEST_SKIP() << "no build tree beside " << Ags.path
                     << ": its fortify level is proven where it was built";
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> level = line_with(r.out, "#define __USE_FORTIFY_LEVEL ");
    ASSERT_EQ(level.size(), 3U) << "the C library's headers set no fortify level";
    EXPECT_EQ(level[2], "3") << "main.cpp is compiled at fortify level " << level[2];
}

}  // namespace
