#include "reader.hpp"

#include <algorithm>
#include <cstddef>
#include <elf.h>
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
        if (line.find(key) != std::string::npos) {
            out.push_back(words(line));
        }
    }
    return out;
}

std::vector<std::string> line_with(const std::string &text, const std::string &key)
{
    const std::vector<std::vector<std::string>> all = lines_with(text, key);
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

std::optional<Abi> abi_of(unsigned machine, bool wide)
{
    switch (machine) {
    case EM_X86_64:
        return Abi{"x86-64", "%edi", "%esi", false, false};
    case EM_386:
        return Abi{"i386", "", "", false, false};
    case EM_AARCH64:
        return Abi{"arm64", "w0", "w1", true, false, true};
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

std::optional<Instruction> instruction(const std::string &line)
{
    const std::size_t tab = line.find(":\t");
    if (tab == std::string::npos) {
        return std::nullopt;
    }
    Instruction i;
    const std::string address = line.substr(0, tab);
    if (address.find_first_not_of(" 0123456789abcdef") != std::string::npos ||
        address.find_first_not_of(' ') == std::string::npos) {
        return std::nullopt;
    }
    i.address = std::stoull(address, nullptr, 16);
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

namespace {

// MIPS calls through the GOT (lw t9,-32700(gp); jalr t9): the GOT slot each
// global symbol has, as readelf -A lists them, by how code reaches it.
std::vector<std::pair<std::string, std::string>> got_slots(const std::string &got)
{
    std::vector<std::pair<std::string, std::string>> slots;
    for (const std::vector<std::string> &w : lines_with(got, "(gp)")) {
        if (w.size() >= 7 && w[1].find("(gp)") != std::string::npos) {
            slots.emplace_back(w[1], w.back());
        }
    }
    return slots;
}

// Names what each MIPS jalr t9 calls, from the GOT slot last loaded into t9.
void name_got_calls(std::vector<Instruction> &code, const std::string &slots)
{
    const std::vector<std::pair<std::string, std::string>> got = got_slots(slots);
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

std::string to_hex(std::uint64_t n)
{
    std::ostringstream out;
    out << std::hex << n;
    return out.str();
}

// The symbol each jump slot is for, by the slot's address, from readelf -r -W:
// Offset Info Type Sym.Value Sym.Name + Addend.
std::vector<std::pair<std::uint64_t, std::string>> jump_slots(const std::string &relocations)
{
    std::vector<std::pair<std::uint64_t, std::string>> slots;
    for (const std::vector<std::string> &w : lines_with(relocations, "_JUMP_SLOT")) {
        if (w.size() >= 5 && w[2].find("_JUMP_SLOT") != std::string::npos) {
            slots.emplace_back(std::stoull(w[0], nullptr, 16), w[4]);
        }
    }
    return slots;
}

// Names each call into arm64's PLT from its stub (bti c; adrp x16, page;
// ldr x17, [x16, #offset]; add; br x17), whose GOT slot is page + offset.
void name_plt_calls(std::vector<Instruction> &code, const Linkage &linkage)
{
    const std::vector<std::pair<std::uint64_t, std::string>> slots =
        jump_slots(linkage.relocations);
    std::vector<std::pair<std::uint64_t, std::string>> stubs;  // where each begins, for whom
    std::optional<std::uint64_t> start;
    std::uint64_t page = 0;
    std::istringstream lines(linkage.plt);
    for (std::string line; std::getline(lines, line);) {
        const std::optional<Instruction> i = instruction(line);
        if (!i || i->mnemonic == "nop") {
            continue;
        }
        if (!start) {
            start = i->address;
        }
        if (i->mnemonic == "adrp" && i->operands.rfind("x16,", 0) == 0) {
            page = std::stoull(i->operands.substr(4), nullptr, 16);
        } else if (i->mnemonic == "ldr" && i->operands.rfind("x17,[x16,#", 0) == 0) {
            const std::uint64_t slot = page + std::stoull(i->operands.substr(10), nullptr, 0);
            const auto s = std::find_if(slots.begin(), slots.end(),
                                        [slot](const auto &j) { return j.first == slot; });
            if (s != slots.end()) {
                stubs.emplace_back(*start, s->second);
            }
        } else if (i->mnemonic == "br") {
            start.reset();
        }
    }
    // objdump's other labels come from the symbol table, and stand.
    for (Instruction &i : code) {
        if (!i.is_call || i.text.find("@plt") == std::string::npos) {
            continue;
        }
        const auto stub = std::find_if(stubs.begin(), stubs.end(), [&i](const auto &s) {
            return i.operands == to_hex(s.first);
        });
        i.callee = stub == stubs.end() ? "" : callee("<" + stub->second + ">");
    }
}

}  // namespace

std::vector<Instruction> instructions(const std::string &disassembly, const Abi &abi,
                                      const Linkage &linkage)
{
    std::vector<Instruction> code;
    std::istringstream lines(disassembly);
    for (std::string line; std::getline(lines, line);) {
        if (std::optional<Instruction> i = instruction(line)) {
            code.push_back(*i);
        }
    }
    if (abi.delay_slot) {
        name_got_calls(code, linkage.got);
    }
    if (abi.plt_slots) {
        name_plt_calls(code, linkage);
    }
    return code;
}

namespace {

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
CheckedCall flag_passed_on(const std::string &wrapper, const std::vector<Instruction> &code,
                           const Abi &abi)
{
    const bool file = wrapper.rfind("ZL7fprintf", 0) == 0;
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

}  // namespace

std::vector<CheckedCall>
checked_printf_calls(const std::vector<Instruction> &code, const Abi &abi,
                     const std::function<std::vector<Instruction>(const std::string &)> &code_of)
{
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
            calls.push_back(flag_passed_on(code[c].callee, code_of(code[c].callee), abi));
            calls.back().call = code[c].text + ", through " + calls.back().call;
        }
    }
    return calls;
}

bool is_two(const std::string &value)
{
    const std::vector<std::string> two{"$0x2", "#2", "#0x2", "2", "0x2"};
    return std::find(two.begin(), two.end(), value) != two.end();
}

}  // namespace reader
