// Reads what readelf and objdump print of a binary, for the hardening
// checks: symbols, and each machine's calls to the checked printf with the
// flag passed to each. Text in, facts out, so that each machine's way of
// writing its code is tested from captured lines, on any machine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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
};

// The symbols of readelf's symbol tables (readelf --syms -W).
std::vector<Symbol> symbols(const std::string &table);

// How a machine's code passes the checked printf's flag, the first
// argument of __printf_chk and the second of __fprintf_chk, as objdump
// writes it.
struct Abi {
    const char *name;
    unsigned machine;         // its ELF e_machine
    std::string printf_flag;  // a register; on i386, the stack
    std::string fprintf_flag;
    bool destination_first;  // mov w0, #2 rather than AT&T's mov $0x2,%edi
    bool delay_slot;         // MIPS: the instruction after a call runs before it, and
                             // calls go through the GOT, not a PLT
};

// The ABI of an ELF e_machine, 64-bit or not; none for a machine unknown here.
std::optional<Abi> abi_of(unsigned machine, bool wide);

// An instruction: its mnemonic, its operands with spaces removed, and the
// function it calls, if it calls one.
struct Instruction {
    std::uint64_t address = 0;
    std::string text;
    std::string mnemonic;
    std::string operands;
    std::string callee;
    bool is_call = false;
};

// The function named in objdump's <...>, without its leading underscores or
// a version or PLT suffix.
std::string callee(const std::string &instruction);

// One line of objdump -d, if it shows an instruction.
std::optional<Instruction> instruction(const std::string &line);

// What else of the binary names the functions that code calls.
struct Linkage {
    std::string got{};          // readelf -A: MIPS's GOT slots
    std::string stubs{};        // objdump -d: the PLT stubs that calls reach
    std::string relocations{};  // readelf -r -W
    std::string dynamic{};      // readelf -d: i386's GOT, which its stubs index
};

// The instructions of objdump -d's output. On MIPS, where calls go through
// the GOT, each jalr t9 is named from readelf -A's list of GOT slots.
// Elsewhere a call into the PLT is named from the GOT slot its stub jumps
// through and that slot's relocation, not from objdump's label: binutils 2.44
// labels arm64's 24-byte BTI stubs as if they were 16 bytes apart, and a
// stripped ppc64el binary's stubs get the labels of other code.
std::vector<Instruction> instructions(const std::string &disassembly, const Abi &abi,
                                      const Linkage &linkage = {});

// Each call to the checked printf, with the instruction that sets its flag:
// the nearest before it that writes the flag's register (MIPS: its delay
// slot first), or on i386 the push that places the argument.
struct CheckedCall {
    std::string call;
    std::string setting;  // the instruction
    std::string value;    // what it puts there
};

// The checked printf calls in a function's code. A call to the C library
// headers' own printf or fprintf counts with the flag that it passes on, read
// from that function's code, which code_of gives by its name.
std::vector<CheckedCall>
checked_printf_calls(const std::vector<Instruction> &code, const Abi &abi,
                     const std::function<std::vector<Instruction>(const std::string &)> &code_of);

// Whether a flag's value, as objdump writes it on any machine, is 2.
bool is_two(const std::string &value);

}  // namespace reader
