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
        // Matches anywhere in the line, even inside a longer word, unlike has_word, which compares
        // whole words.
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
        return Abi{"x86-64", machine, "%edi", "%esi", false, false};
    case EM_386:
        return Abi{"i386", machine, "", "", false, false};
    case EM_AARCH64:
        return Abi{"arm64", machine, "w0", "w1", true, false};
    case EM_ARM:
        return Abi{"32-bit Arm", machine, "r0", "r1", true, false};
    case EM_PPC64:
        return Abi{"ppc64el", machine, "r3", "r4", true, false};
    case EM_S390:
        return Abi{"s390x", machine, "%r2", "%r3", true, false};
    case EM_RISCV:
        return Abi{"riscv64", machine, "a0", "a1", true, false};
    case EM_LOONGARCH:
        return Abi{"loong64", machine, "$a0", "$a1", true, false};
    case EM_MIPS:
        return Abi{wide ? "mips64el" : "mipsel", machine, "a0", "a1", true, true};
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

// The symbol each PLT or GOT slot is for, by the slot's address, from
// readelf -r -W: Offset Info Type Sym.Value Sym.Name [+ Addend].
std::vector<std::pair<std::uint64_t, std::string>> slots_of(const std::string &relocations)
{
    std::vector<std::pair<std::uint64_t, std::string>> slots;
    for (const char *type : {"_JUMP_SLOT", "_JMP_SLOT", "_GLOB_DAT"}) {
        for (const std::vector<std::string> &w : lines_with(relocations, type)) {
            if (w.size() >= 5 && w[2].find(type) != std::string::npos) {
                slots.emplace_back(std::stoull(w[0], nullptr, 16), w[4]);
            }
        }
    }
    return slots;
}

bool starts(const std::string &s, const std::string &prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// A number as objdump writes an operand: hex with 0x, or decimal, signed;
// added to an address, it wraps as the machine's own arithmetic does.
std::uint64_t number(const std::string &s)
{
    return static_cast<std::uint64_t>(std::stoll(s, nullptr, 0));
}

// An address as objdump writes one, in hex without 0x.
std::uint64_t address(const std::string &s)
{
    return std::stoull(s, nullptr, 16);
}

bool ends(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The text between a prefix and a suffix, if s has both.
std::optional<std::string> between(const std::string &s, const std::string &prefix,
                                   const std::string &suffix)
{
    if (s.size() < prefix.size() + suffix.size() || !starts(s, prefix) || !ends(s, suffix)) {
        return std::nullopt;
    }
    return s.substr(prefix.size(), s.size() - prefix.size() - suffix.size());
}

// Arm's immediate, as objdump writes it: "#4096", or "#0,12" (0 rotated
// right by 12).
std::uint32_t arm_immediate(const std::string &s)
{
    const std::size_t comma = s.find(',');
    const auto value = static_cast<std::uint32_t>(number(s.substr(1, comma - 1)));
    const auto rotate =
        comma == std::string::npos ? 0U : static_cast<unsigned>(number(s.substr(comma + 1)) % 32);
    return rotate == 0 ? value : (value >> rotate) | (value << (32 - rotate));
}

// What a stub's instructions have computed so far, and what they start from.
struct Stub {
    std::uint64_t next = 0;                 // the next instruction's address: x86-64's %rip
    std::optional<std::uint64_t> reg{};     // the one scratch register the stub computes in
    std::optional<std::uint64_t> slot{};    // the GOT slot, once loaded from
    std::optional<std::uint64_t> toc{};     // ppc64el's TOC pointer
    std::optional<std::uint64_t> pltgot{};  // i386's GOT, which its stubs index
};

// Each machine's stubs, one instruction at a time: true to go on, false
// for an instruction that no stub form known here has.

// bti c; adrp x16, page; ldr x17, [x16, #offset]; add; br x17
bool arm64_stub(const Instruction &i, Stub &s)
{
    if (i.mnemonic == "adrp" && starts(i.operands, "x16,")) {
        s.reg = address(i.operands.substr(4));
    } else if (const auto off = between(i.operands, "x17,[x16,#", "]");
               i.mnemonic == "ldr" && off && s.reg) {
        s.slot = *s.reg + number(*off);
    } else {
        return i.mnemonic == "bti";
    }
    return true;
}

// [endbr64;] [bnd] jmp *offset(%rip), from the next instruction
bool x86_64_stub(const Instruction &i, Stub &s)
{
    const bool bnd = i.mnemonic == "bnd" || i.mnemonic == "notrack";
    if (const auto off = between(bnd ? i.operands : "jmp" + i.operands, "jmp*", "(%rip)");
        (bnd || i.mnemonic == "jmp") && off) {
        s.slot = s.next + number(*off);
        return true;
    }
    return i.mnemonic == "endbr64";
}

// [endbr32;] jmp *offset(%ebx) in a PIE, jmp *address otherwise
bool i386_stub(const Instruction &i, Stub &s)
{
    if (i.mnemonic == "jmp" && starts(i.operands, "*")) {
        if (const auto off = between(i.operands, "*", "(%ebx)"); off && s.pltgot) {
            s.slot = *s.pltgot + number(*off);
            return true;
        }
        if (i.operands.find_first_of("(%") == std::string::npos) {
            s.slot = address(i.operands.substr(1));
            return true;
        }
    }
    return i.mnemonic == "endbr32";
}

// add ip, pc, #a; add ip, ip, #b; ldr pc, [ip, #c]!, where pc reads 8 ahead;
// a Thumb caller's way in first (bx pc; nop)
bool arm_stub(const Instruction &i, Stub &s)
{
    if (i.mnemonic == "add" && starts(i.operands, "ip,pc,#")) {
        s.reg = static_cast<std::uint32_t>(i.address + 8 + arm_immediate(i.operands.substr(6)));
    } else if (i.mnemonic == "add" && starts(i.operands, "ip,ip,#") && s.reg) {
        s.reg = static_cast<std::uint32_t>(*s.reg + arm_immediate(i.operands.substr(6)));
    } else if (const auto off = between(i.operands, "pc,[ip,#", "]!");
               i.mnemonic == "ldr" && off && s.reg) {
        s.slot = static_cast<std::uint32_t>(*s.reg + number(*off));
    } else {
        return i.mnemonic == "bx" || i.mnemonic == "nop";
    }
    return true;
}

// std r2,24(r1); [addis r12,r2,high;] ld r12,low(r12) or ld r12,low(r2)
bool ppc64_stub(const Instruction &i, Stub &s)
{
    if (i.mnemonic == "addis" && starts(i.operands, "r12,r2,") && s.toc) {
        s.reg = *s.toc + number(i.operands.substr(7)) * 65536;
    } else if (const auto off = between(i.operands, "r12,", "(r12)");
               i.mnemonic == "ld" && off && s.reg) {
        s.slot = *s.reg + number(*off);
    } else if (const auto near = between(i.operands, "r12,", "(r2)");
               i.mnemonic == "ld" && near && s.toc) {
        s.slot = *s.toc + number(*near);
    } else {
        return i.mnemonic == "std" && i.operands == "r2,24(r1)";
    }
    return true;
}

// larl %r1,slot; lg %r1,0(%r1); br %r1
bool s390x_stub(const Instruction &i, Stub &s)
{
    if (i.mnemonic == "larl" && starts(i.operands, "%r1,")) {
        s.reg = address(i.operands.substr(4));
    } else if (const auto off = between(i.operands, "%r1,", "(%r1)");
               i.mnemonic == "lg" && off && s.reg) {
        s.slot = *s.reg + number(*off);
    } else {
        return false;
    }
    return true;
}

// auipc t3,high; ld t3,low(t3); jalr t1,t3
bool riscv64_stub(const Instruction &i, Stub &s)
{
    if (i.mnemonic == "auipc" && starts(i.operands, "t3,")) {
        // A 20-bit field, signed, in pages.
        const std::uint64_t high = number(i.operands.substr(3)) & 0xfffffU;
        s.reg = i.address + ((high ^ 0x80000U) - 0x80000U) * 4096;
    } else if (const auto off = between(i.operands, "t3,", "(t3)");
               i.mnemonic == "ld" && off && s.reg) {
        s.slot = *s.reg + number(*off);
    } else {
        return false;
    }
    return true;
}

// pcaddu12i $t3,high; ld.d $t3,$t3,low; jirl $t1,$t3,0
bool loong64_stub(const Instruction &i, Stub &s)
{
    if (i.mnemonic == "pcaddu12i" && starts(i.operands, "$t3,")) {
        s.reg = i.address + number(i.operands.substr(4)) * 4096;
    } else if (i.mnemonic == "ld.d" && starts(i.operands, "$t3,$t3,") && s.reg) {
        s.slot = *s.reg + number(i.operands.substr(8));
    } else {
        return false;
    }
    return true;
}

// The GOT slot that the PLT stub beginning at code[k] loads its target
// from, as the machine computes it; none where the stub is not of a form
// above.
std::optional<std::uint64_t> stub_slot(const std::vector<Instruction> &code, std::size_t k,
                                       unsigned machine, Stub s)
{
    bool (*step)(const Instruction &, Stub &) = nullptr;
    switch (machine) {
    case EM_AARCH64:
        step = arm64_stub;
        break;
    case EM_X86_64:
        step = x86_64_stub;
        break;
    case EM_386:
        step = i386_stub;
        break;
    case EM_ARM:
        step = arm_stub;
        break;
    case EM_PPC64:
        step = ppc64_stub;
        break;
    case EM_S390:
        step = s390x_stub;
        break;
    case EM_RISCV:
        step = riscv64_stub;
        break;
    case EM_LOONGARCH:
        step = loong64_stub;
        break;
    default:
        return std::nullopt;
    }
    for (std::size_t j = k; j < code.size() && j < k + 6 && !s.slot; ++j) {
        s.next = j + 1 < code.size() ? code[j + 1].address : 0;
        if (!step(code[j], s)) {
            return std::nullopt;
        }
    }
    return s.slot;
}

// The address a call goes to: the last of its operands, in hex; on
// LoongArch, in bytes from the call, in decimal.
std::optional<std::uint64_t> target(const Instruction &call, unsigned machine)
{
    const std::string last = call.operands.substr(call.operands.rfind(',') + 1);
    const bool relative = machine == EM_LOONGARCH;
    const std::size_t digits = relative && starts(last, "-") ? 1 : 0;
    if (last.size() <= digits ||
        last.find_first_not_of(relative ? "0123456789" : "0123456789abcdef", digits) !=
            std::string::npos) {
        return std::nullopt;
    }
    return relative ? call.address + number(last) : address(last);
}

// ppc64el's TOC pointer, as a function's global entry sets it from its own
// address: addis r2,r12,high; addi r2,r2,low.
std::optional<std::uint64_t> toc_of(const std::vector<Instruction> &code)
{
    if (code.size() < 2 || code[0].mnemonic != "addis" || !starts(code[0].operands, "r2,r12,") ||
        code[1].mnemonic != "addi" || !starts(code[1].operands, "r2,r2,")) {
        return std::nullopt;
    }
    return code[0].address + number(code[0].operands.substr(7)) * 65536 +
           number(code[1].operands.substr(6));
}

// The GOT's address, from readelf -d's PLTGOT line.
std::optional<std::uint64_t> pltgot_of(const std::string &dynamic)
{
    const std::vector<std::string> w = line_with(dynamic, "(PLTGOT)");
    if (w.size() < 3) {
        return std::nullopt;
    }
    return std::stoull(w[2], nullptr, 16);
}

// Names each call that reaches a PLT stub from the GOT slot the stub jumps
// through and that slot's relocation. A call labelled as into the PLT whose
// stub cannot be read gets no name; other labels come from the symbol table,
// and stand.
void name_plt_calls(std::vector<Instruction> &code, const Abi &abi, const Linkage &linkage)
{
    const std::vector<std::pair<std::uint64_t, std::string>> slots = slots_of(linkage.relocations);
    std::vector<Instruction> stubs;
    std::istringstream lines(linkage.stubs);
    for (std::string line; std::getline(lines, line);) {
        if (std::optional<Instruction> i = instruction(line)) {
            stubs.push_back(*i);
        }
    }
    const std::optional<std::uint64_t> toc = toc_of(code);
    const std::optional<std::uint64_t> pltgot = pltgot_of(linkage.dynamic);
    for (Instruction &i : code) {
        if (!i.is_call) {
            continue;
        }
        const std::optional<std::uint64_t> to = target(i, abi.machine);
        const auto at = std::find_if(stubs.begin(), stubs.end(), [&to](const Instruction &s) {
            return to && s.address == *to;
        });
        std::optional<std::uint64_t> slot;
        if (at != stubs.end()) {
            slot = stub_slot(stubs, static_cast<std::size_t>(at - stubs.begin()), abi.machine,
                             Stub{.toc = toc, .pltgot = pltgot});
        }
        const auto s = std::find_if(slots.begin(), slots.end(),
                                    [&slot](const auto &j) { return slot && j.first == *slot; });
        if (s != slots.end()) {
            i.callee = callee("<" + s->second + ">");
        } else if (i.text.find("@plt") != std::string::npos ||
                   i.text.find(".plt_call.") != std::string::npos) {
            i.callee = "";
        }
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
    if (!abi.delay_slot) {
        name_plt_calls(code, abi, linkage);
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
