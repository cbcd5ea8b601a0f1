// The Release binary keeps the protections its build asks for; each row fails
// when someone drops the flag behind it. Each is checked where it shows: on
// the binary, or, for those that change no byte of so small a program, on the
// line that compiled it, from its build tree or, for a binary without one
// (as installed), from the switches its debug information records.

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
#include <utility>
#include <vector>

namespace {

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

std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

// The words of every line that mentions a key.
std::vector<std::vector<std::string>> lines_with(const std::string &text, const std::string &key)
{
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(key) != std::string::npos) {
            out.push_back(words(line));
        }
    }
    return out;
}

// The words of the first line that mentions a key.
std::vector<std::string> line_with(const std::string &text, const std::string &key)
{
    const std::vector<std::vector<std::string>> all = lines_with(text, key);
    return all.empty() ? std::vector<std::string>{} : all.front();
}

bool has_word(const std::vector<std::string> &words, const std::string &word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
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

struct Symbol {
    std::string name;  // without a version suffix
    std::string type;
    std::uint64_t value;
    std::uint64_t size;
};

// The symbols of readelf's symbol tables.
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
            continue;
        }
        std::size_t ndx = 6;
        if (w[ndx].front() == '[') {
            while (ndx < w.size() && w[ndx].back() != ']') {
                ++ndx;
            }
            ++ndx;
        }
        if (ndx + 1 < w.size()) {
            const std::string &name = w[ndx + 1];
            out.push_back({name.substr(0, name.find('@')), w[3], std::stoull(w[1], nullptr, 16),
                           std::stoull(w[2], nullptr, 0)});
        }
    }
    return out;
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

// A function, from the binary's symbols or its debug symbols, named as
// objdump's labels are read: without leading underscores.
std::optional<Symbol> function_symbol(const std::string &name)
{
    const std::string file = debug_file();
    if (file.empty()) {
        ADD_FAILURE() << Ags.path << " is stripped, and its debug symbols are not installed "
                      << "(Debian: ags-dbgsym; AGS_TEST_DEBUG_DIR names another folder)";
        return std::nullopt;
    }
    const std::vector<Symbol> table = symbols(readelf({"--syms"}, file));
    const auto found = std::find_if(table.begin(), table.end(), [&name](const Symbol &s) {
        return s.type == "FUNC" &&
               s.name.substr(std::min(s.name.find_first_not_of('_'), s.name.size())) == name;
    });
    if (found == table.end()) {
        ADD_FAILURE() << "no function " << name << " in " << file;
        return std::nullopt;
    }
    return *found;
}

std::optional<Symbol> main_symbol()
{
    return function_symbol("main");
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

TEST_F(Hardening, PrintfFortified)
{
    if (!HeadersFortifyPrintf) {
        GTEST_SKIP() << "this compiler cannot fortify printf with these C library headers";
    }
    // A dynamic binary imports the checked printf; a static one carries it.
    // Clang's calls it through the headers' own printf, which takes a va_list.
    const std::vector<Symbol> table = symbols(readelf({"--dyn-syms", "--syms"}));
    EXPECT_TRUE(has_symbol(table, "__printf_chk") || has_symbol(table, "__vprintf_chk"))
        << "no checked printf is called";
    EXPECT_FALSE(has_symbol(table, "printf")) << "plain printf is still used";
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

// How a machine's code passes the checked printf's flag, the first
// argument of __printf_chk and the second of __fprintf_chk, as objdump
// writes it.
struct Abi {
    const char *name;
    std::string printf_flag;  // a register; on i386, the stack
    std::string fprintf_flag;
    bool destination_first;  // mov w0, #2 rather than AT&T's mov $0x2,%edi
    bool delay_slot;         // MIPS: the instruction after a call runs before it
};

std::optional<Abi> abi_of(unsigned machine, bool wide)
{
    switch (machine) {
    case EM_X86_64:
        return Abi{"x86-64", "%edi", "%esi", false, false};
    case EM_386:
        return Abi{"i386", "", "", false, false};
    case EM_AARCH64:
        return Abi{"arm64", "w0", "w1", true, false};
    case EM_ARM:
        return Abi{"32-bit Arm", "r0", "r1", true, false};
    case EM_PPC64:
        return Abi{"ppc64el", "r3", "r4", true, false};
    case EM_S390:
        return Abi{"s390x", "%r2", "%r3", true, false};
    case EM_RISCV:
        return Abi{"riscv64", "a0", "a1", true, false};
    case EM_MIPS:
        return Abi{wide ? "mips64el" : "mipsel", "a0", "a1", true, true};
    default:
        return std::nullopt;
    }
}

// An instruction of main: its mnemonic, its operands with spaces removed,
// and the function it calls, if it calls one.
struct Instruction {
    std::string text;
    std::string mnemonic;
    std::string operands;
    std::string callee;
    bool is_call = false;
};

// The function named in objdump's <...>, without its leading underscores or
// a version or PLT suffix: a static binary calls ___printf_chk, a dynamic
// one __printf_chk@plt, and ppc64el 0000004b.plt_call.__printf_chk@@GLIBC_2.17.
std::string callee(const std::string &instruction)
{
    const std::size_t open = instruction.find('<');
    if (open == std::string::npos) {
        return "";
    }
    std::string name = instruction.substr(open + 1);
    name = name.substr(0, name.find_first_of(">@+"));
    if (const std::size_t plt = name.find(".plt_call."); plt != std::string::npos) {
        name = name.substr(plt + 10);
    }
    return name.substr(std::min(name.find_first_not_of('_'), name.size()));
}

// MIPS calls through the GOT (lw t9,-32700(gp); jalr t9): the GOT slot each
// global symbol has, as readelf -A lists them, by how code reaches it.
std::vector<std::pair<std::string, std::string>> got_slots()
{
    std::vector<std::pair<std::string, std::string>> slots;
    for (const std::vector<std::string> &w : lines_with(readelf({"-A"}), "(gp)")) {
        if (w.size() >= 7 && w[1].find("(gp)") != std::string::npos) {
            slots.emplace_back(w[1], w.back());
        }
    }
    return slots;
}

// One line of objdump -d, if it shows an instruction.
std::optional<Instruction> instruction(const std::string &line)
{
    const std::size_t tab = line.find(":\t");
    if (tab == std::string::npos) {
        return std::nullopt;
    }
    Instruction i;
    i.text = line.substr(tab + 2);
    // Without a comment: "# " on x86 and RISC-V, "//" on arm64, "@" on Arm.
    std::string plain = i.text;
    for (const char *mark : {"# ", "//", "\t@"}) {
        plain = plain.substr(0, plain.find(mark));
    }
    const std::vector<std::string> w = words(plain.substr(0, plain.find('<')));
    if (w.empty()) {
        return std::nullopt;
    }
    i.mnemonic = w[0];
    for (std::size_t k = 1; k < w.size(); ++k) {
        i.operands += w[k];
    }
    i.callee = callee(i.text);
    const std::string calls = " call calll bl blx brasl jal jalr bctrl ";
    i.is_call = calls.find(" " + i.mnemonic + " ") != std::string::npos;
    return i;
}

// Names what each MIPS jalr t9 calls, from the GOT slot last loaded into t9.
void name_got_calls(std::vector<Instruction> &code)
{
    const std::vector<std::pair<std::string, std::string>> got = got_slots();
    std::string t9;
    for (Instruction &i : code) {
        if ((i.mnemonic == "lw" || i.mnemonic == "ld") && i.operands.rfind("t9,", 0) == 0) {
            const auto slot = std::find_if(got.begin(), got.end(), [&i](const auto &g) {
                return g.first == i.operands.substr(3);
            });
            t9 = slot == got.end() ? "" : callee("<" + slot->second + ">");
        } else if (i.mnemonic == "jalr" && i.operands == "t9") {
            i.callee = t9;
            t9.clear();  // the callee may change it; what follows is reached by branches too
        }
    }
}

// The instructions of a function, as objdump shows them.
std::vector<Instruction> disassembly_of(const std::string &name, const Abi &abi)
{
    const std::optional<Symbol> f = function_symbol(name);
    if (!f) {
        return {};
    }
    // A Thumb function's address has its low bit set.
    const std::uint64_t at = f->value & ~std::uint64_t{1};
    std::ostringstream start;
    std::ostringstream stop;
    start << "--start-address=0x" << std::hex << at;
    stop << "--stop-address=0x" << std::hex << at + f->size;
    run::Options o;
    o.args = {"-d", "--no-show-raw-insn", start.str(), stop.str(), Ags.path};
    o.env = std::vector<std::string>{"LC_ALL=C"};
    const run::Result r = run::run(AGS_OBJDUMP, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (r.err.find("UNKNOWN") != std::string::npos ||
        r.err.find("not recognized") != std::string::npos) {
        ADD_FAILURE() << AGS_OBJDUMP << " cannot read " << abi.name
                      << " code (Debian: binutils-multiarch): " << r.err;
    }
    std::vector<Instruction> code;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (std::optional<Instruction> i = instruction(line)) {
            code.push_back(*i);
        }
    }
    if (abi.delay_slot) {
        name_got_calls(code);
    }
    return code;
}

// Whether an instruction puts a value in a register, and the value's text.
std::optional<std::string> sets(const Instruction &i, const std::string &reg, const Abi &abi)
{
    if (abi.destination_first) {
        if (i.operands.rfind(reg + ",", 0) == 0) {
            return i.operands.substr(reg.size() + 1);
        }
    } else if (i.operands.size() > reg.size() &&
               i.operands.compare(i.operands.size() - reg.size() - 1, reg.size() + 1, "," + reg) ==
                   0) {
        return i.operands.substr(0, i.operands.size() - reg.size() - 1);
    }
    return std::nullopt;
}

// Each call in main to the checked printf, with the instruction that sets
// its flag: the nearest before it that writes the flag's register (MIPS:
// its delay slot first), or on i386 the push that places the argument.
struct CheckedCall {
    std::string call;
    std::string setting;  // the instruction
    std::string value;    // what it puts there
};

// The flag of the call at code[c], argument number arg (1 or 2) held in reg.
CheckedCall flag_of(const std::vector<Instruction> &code, std::size_t c, std::size_t arg,
                    const std::string &reg, const Abi &abi)
{
    std::vector<std::size_t> before;
    if (abi.delay_slot && c + 1 < code.size()) {
        before.push_back(c + 1);
    }
    for (std::size_t j = c; j-- > 0 && !code[j].is_call;) {
        before.push_back(j);
    }
    std::size_t pushes = 0;
    for (const std::size_t j : before) {
        std::optional<std::string> value;
        if (reg.empty()) {
            // i386: the first argument is the last push, the second the one before.
            if (code[j].mnemonic.rfind("push", 0) == 0 && ++pushes == arg) {
                value = code[j].operands;
            }
        } else {
            value = sets(code[j], reg, abi);
        }
        if (value) {
            return {code[c].text, code[j].text, *value};
        }
    }
    return {code[c].text, "", ""};
}

// The flag that the C library headers' own printf or fprintf passes on.
// Clang has no builtin to forward the arguments, so glibc 2.40 and later give
// it static functions of their own (printf(char const*
// pass_dynamic_object_size1, ...)) that call __vprintf_chk or __vfprintf_chk.
CheckedCall flag_passed_on(const std::string &wrapper, const Abi &abi)
{
    const bool file = wrapper.rfind("ZL7fprintf", 0) == 0;
    const std::vector<Instruction> code = disassembly_of(wrapper, abi);
    for (std::size_t c = 0; c < code.size(); ++c) {
        if (code[c].is_call && code[c].callee == (file ? "vfprintf_chk" : "vprintf_chk")) {
            return file ? flag_of(code, c, 2, abi.fprintf_flag, abi)
                        : flag_of(code, c, 1, abi.printf_flag, abi);
        }
    }
    return {wrapper + " calls no checked printf", "", ""};
}

bool headers_printf(const std::string &callee)
{
    return callee.rfind("ZL6printf", 0) == 0 || callee.rfind("ZL7fprintf", 0) == 0;
}

std::vector<CheckedCall> checked_printf_calls(const Abi &abi)
{
    const std::vector<Instruction> code = disassembly_of("main", abi);
    std::vector<CheckedCall> calls;
    for (std::size_t c = 0; c < code.size(); ++c) {
        if (!code[c].is_call) {
            continue;
        }
        if (code[c].callee == "printf_chk") {
            calls.push_back(flag_of(code, c, 1, abi.printf_flag, abi));
        } else if (code[c].callee == "fprintf_chk") {
            calls.push_back(flag_of(code, c, 2, abi.fprintf_flag, abi));
        } else if (headers_printf(code[c].callee)) {
            calls.push_back(flag_passed_on(code[c].callee, abi));
            calls.back().call = code[c].text + ", through " + calls.back().call;
        }
    }
    return calls;
}

TEST_F(Hardening, PrintfFortifiedAtLevel3)
{
    if (!HeadersFortifyPrintf) {
        GTEST_SKIP() << "this compiler cannot fortify printf with these C library headers";
    }
    const std::string header = run::slurp(Ags.path).substr(0, EI_NIDENT);
    const std::optional<Abi> abi = abi_of(
        run::elf_machine(Ags.path), header.size() > EI_CLASS && header[EI_CLASS] == ELFCLASS64);
    if (!abi) {
        GTEST_SKIP() << "no fortify check for machine " << run::elf_machine(Ags.path)
                     << " (its ELF e_machine)";
    }
    // The flag is the fortify level less one: level 3 passes 2, level 2 passes 1.
    const std::vector<CheckedCall> calls = checked_printf_calls(*abi);
    EXPECT_GE(calls.size(), 4U) << "main calls the checked printf fewer times than it prints, "
                                << "as read from " << abi->name << " code";
    const std::vector<std::string> two{"$0x2", "#2", "#0x2", "2", "0x2"};
    for (const CheckedCall &c : calls) {
        EXPECT_NE(std::find(two.begin(), two.end(), c.value), two.end())
            << c.call << ": the flag is set by \"" << c.setting << "\", not to 2";
    }
}

}  // namespace
