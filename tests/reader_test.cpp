// The reader of readelf's and objdump's output, fed lines as each machine's
// tools print them (taken from this project's own builds), so that a slip in
// any machine's row fails here, natively, whatever machine runs the suite.

#include "reader.hpp"

#include <elf.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using reader::CheckedCall;
using reader::Instruction;

// A function's code as objdump -d prints it, and what the reader must find
// in it: the flag of each checked printf call, in order.
struct Code {
    // Doubles as the suffix of the generated test's name, through the lambda that ends the
    // instantiation below. GoogleTest accepts only letters, digits and underscores there and needs
    // each name to be unique within the suite, so a new row must not reuse a name, leave it empty
    // or write it with a hyphen.
    const char *name = "";
    // An EM_ constant from elf.h, which chooses the registers, the operand order and the stub
    // decoder used for the row. Left at 0 it matches no case of abi_of, and the test stops at its
    // first assertion.
    unsigned machine = 0;
    // Changes the outcome of abi_of for EM_MIPS alone, where it chooses between the names mips64el
    // and mipsel. The registers are the same either way, so in these rows it has no effect on the
    // flags found.
    bool wide = false;
    // Only lines with a hexadecimal address, a colon and a tab count as instructions, so the tabs
    // in the raw strings must stay tabs. Lines may be left out of a listing, but not a call that
    // lies between a flag and an earlier call: the backward search for a flag's register stops at
    // the nearest earlier call. On MIPS the line after a jalr matters too, as it is searched
    // first: at 8f0 the flag comes from li a1,2 at 8f4.
    std::string disassembly{};
    // The operand text as the tool spells it, not a number, so 2 is "$0x2" on x86, "#0x2" on arm64
    // and "2" on ppc64el. A call whose flag is not found still gives an entry, an empty string,
    // while an empty list says that no call was recognised at all, as in arm64_plt_unread.
    std::vector<std::string> flags{};
    // Left empty, a call labelled with @plt loses its name and is not counted, while a label such
    // as <___printf_chk> in the static row stands. Given, it overrules labels: in arm64_bti_stubs
    // the call to 9b0 is labelled __gmon_start__, but the stub there loads from 0x1f000 + 3952 =
    // 0x1ff70, the slot of __printf_chk. The call to 998 carries the label __printf_chk@plt+0x8
    // and yet reaches 0x1ff68, which is fclose.
    reader::Linkage linkage{};                       // GOT slots and the PLT
    // Keyed by the name as reader::callee returns it, without leading underscores: "ZL6printf..."
    // for a call that objdump labels <_ZL6printf...>. A key that keeps the underscore is never
    // found. Only functions whose names start with ZL6printf or ZL7fprintf are looked up, so other
    // callees need no entry.
    std::map<std::string, std::string> functions{};  // other functions main calls
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as Code. Without it a failing row would be shown as a dump of the object's
// bytes rather than by its name.
void PrintTo(const Code &c, std::ostream *os)
{
    *os << c.name;
}

// Holds no state of its own. Each row becomes a test by itself, so one machine's failure neither
// hides nor stops the others.
class Reads : public ::testing::TestWithParam<Code> {};

// Runs a row through the whole reader: the machine gives the ABI, the listing becomes instructions
// whose calls are named from the linkage, and the flags of the checked calls are compared with the
// row's. A mistake at any stage, from splitting a line to decoding a stub, shows up as a different
// list of flags.
TEST_P(Reads, EachCheckedPrintfAndItsFlag)
{
    const Code &c = GetParam();
    // Kept as an optional because abi_of has no answer for an unknown machine. The lambda below
    // captures it by reference and dereferences it with each use, so the check that follows must
    // come before any of that.
    const std::optional<reader::Abi> abi = reader::abi_of(c.machine, c.wide);
    // An ASSERT rather than an EXPECT, since it leaves the test at once. Going on would
    // dereference an empty optional.
    ASSERT_TRUE(abi) << "no ABI for machine " << c.machine;
    // Called back by checked_printf_calls when main calls the headers' own printf or fprintf, to
    // get the body of that function. Capturing by reference is sound because the calls happen only
    // while checked_printf_calls runs, within the lifetime of both c and abi.
    const auto code_of = [&c, &abi](const std::string &name) {
        const auto f = c.functions.find(name);
        // Has to be an EXPECT: ASSERT macros expand to a plain return, which does not compile in a
        // lambda that returns a value. The test therefore carries on after a missing entry, and
        // the next statement has to deal with the end iterator itself.
        EXPECT_NE(f, c.functions.end()) << "main calls " << name << ", which the row lacks";
        // With no entry, an empty body makes the reader report a call with an empty flag, so the
        // final comparison fails as well. A body that exists is resolved against the same linkage
        // as main. In x86_64_clang_headers the call at 138e goes to the stub at 1070, whose jump
        // reads 0x1076 + 0x2f1a = 0x3f90, the slot of __vprintf_chk.
        return f == c.functions.end() ? std::vector<Instruction>{}
                                      : reader::instructions(f->second, *abi, c.linkage);
    };
    // Calls must be named before they can be picked out, so instructions runs first, over the
    // complete listing. On ppc64el it also takes the TOC pointer from the first two instructions,
    // which is why those rows begin with addis and addi even though the calls come much later.
    const std::vector<CheckedCall> calls = reader::checked_printf_calls(
        reader::instructions(c.disassembly, *abi, c.linkage), *abi, code_of);
    std::vector<std::string> flags;
    flags.reserve(calls.size());
    for (const CheckedCall &call : calls) {
        // Only the value is kept. The text of the call and of the instruction that sets the flag
        // is not compared, so a row does not have to repeat it.
        flags.push_back(call.value);
    }
    // Compares number, order and spelling at once. A call that is missed, one that is counted
    // wrongly, such as puts, and a flag taken from the wrong instruction each make the lists
    // differ.
    EXPECT_EQ(flags, c.flags);
}

// The PLT stubs that the rows' calls reach, and the relocations of the GOT
// slots that the stubs jump through, which name what each call reaches.
const reader::Linkage x86_64_linkage{.stubs = R"(
0000000000001090 <__printf_chk@plt>:
    1090:	jmp    *0x2f22(%rip)        # 3fb8 <__printf_chk@GLIBC_2.3.4>
    1096:	push   $0x6
    109b:	jmp    1020 <_init+0x20>
00000000000010b0 <__fprintf_chk@plt>:
    10b0:	jmp    *0x2f12(%rip)        # 3fc8 <__fprintf_chk@GLIBC_2.3.4>
    10b6:	push   $0x8
    10bb:	jmp    1020 <_init+0x20>
)",
                                     .relocations = R"(
Relocation section '.rela.plt' at offset 0x7f8 contains 10 entries:
    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend
0000000000003f88  0000000200000007 R_X86_64_JUMP_SLOT     0000000000000000 __errno_location@GLIBC_2.2.5 + 0
0000000000003f90  0000000400000007 R_X86_64_JUMP_SLOT     0000000000000000 puts@GLIBC_2.2.5 + 0
0000000000003f98  0000000500000007 R_X86_64_JUMP_SLOT     0000000000000000 ferror@GLIBC_2.2.5 + 0
0000000000003fa0  0000000600000007 R_X86_64_JUMP_SLOT     0000000000000000 fclose@GLIBC_2.2.5 + 0
0000000000003fa8  0000000800000007 R_X86_64_JUMP_SLOT     0000000000000000 fflush@GLIBC_2.2.5 + 0
0000000000003fb0  0000000900000007 R_X86_64_JUMP_SLOT     0000000000000000 strerrordesc_np@GLIBC_2.32 + 0
0000000000003fb8  0000000a00000007 R_X86_64_JUMP_SLOT     0000000000000000 __printf_chk@GLIBC_2.3.4 + 0
0000000000003fc0  0000000b00000007 R_X86_64_JUMP_SLOT     0000000000000000 setvbuf@GLIBC_2.2.5 + 0
0000000000003fc8  0000000c00000007 R_X86_64_JUMP_SLOT     0000000000000000 __fprintf_chk@GLIBC_2.3.4 + 0
0000000000003fd0  0000000e00000007 R_X86_64_JUMP_SLOT     0000000000000000 strerror@GLIBC_2.2.5 + 0
)"};

// The stubs index the GOT through %ebx, so they can be resolved only with the PLTGOT address in
// the dynamic section. With 0x3fac from there, jmp *0x30(%ebx) reads slot 0x3fdc, which the
// relocations give to __printf_chk, and *0x34(%ebx) reads 0x3fe0, which is __fprintf_chk. Without
// the dynamic text neither stub can be read, and both calls would lose their names.
const reader::Linkage i386_linkage{.stubs = R"(
000010c0 <__printf_chk@plt>:
    10c0:	jmp    *0x30(%ebx)
    10c6:	push   $0x48
    10cb:	jmp    1020 <_init+0x20>
000010d0 <__fprintf_chk@plt>:
    10d0:	jmp    *0x34(%ebx)
    10d6:	push   $0x50
    10db:	jmp    1020 <_init+0x20>
)",
                                   .relocations = R"(
Relocation section '.rel.plt' at offset 0x55c contains 11 entries:
 Offset     Info    Type                Sym. Value  Symbol's Name
00003fb8  00000107 R_386_JUMP_SLOT        00000000   __libc_start_main@GLIBC_2.34
00003fbc  00000307 R_386_JUMP_SLOT        00000000   fflush@GLIBC_2.0
00003fc0  00000507 R_386_JUMP_SLOT        00000000   ferror@GLIBC_2.0
00003fc4  00000607 R_386_JUMP_SLOT        00000000   fclose@GLIBC_2.1
00003fc8  00000807 R_386_JUMP_SLOT        00000000   puts@GLIBC_2.0
00003fcc  00000907 R_386_JUMP_SLOT        00000000   strerror@GLIBC_2.0
00003fd0  00000b07 R_386_JUMP_SLOT        00000000   setvbuf@GLIBC_2.0
00003fd4  00000c07 R_386_JUMP_SLOT        00000000   __errno_location@GLIBC_2.0
00003fd8  00000e07 R_386_JUMP_SLOT        00000000   strerrordesc_np@GLIBC_2.32
00003fdc  00000f07 R_386_JUMP_SLOT        00000000   __printf_chk@GLIBC_2.3.4
00003fe0  00001007 R_386_JUMP_SLOT        00000000   __fprintf_chk@GLIBC_2.3.4
)",
                                   .dynamic = R"(
 0x00000003 (PLTGOT)                     0x3fac
)"};

// Each stub adds up its slot in three steps, starting from a pc that reads 8 bytes ahead. For the
// one at 5e0 that is 0x5e0 + 8 = 0x5e8, plus 0 rotated by 12, which is still 0, plus 4096 =
// 0x15e8, plus 2536 = 0x1fd0, the slot of __printf_chk. The one at 5ec ends at 0x1fd4,
// __fprintf_chk. The "#0, 12" form tests the rotated immediate, and the "@" notes have to be cut
// off before the operands are read.
const reader::Linkage armhf_linkage{.stubs = R"(
000005e0 <__printf_chk@plt>:
 5e0:	add	ip, pc, #0, 12
 5e4:	add	ip, ip, #4096	@ 0x1000
 5e8:	ldr	pc, [ip, #2536]!	@ 0x9e8
000005ec <__fprintf_chk@plt>:
 5ec:	add	ip, pc, #0, 12
 5f0:	add	ip, ip, #4096	@ 0x1000
 5f4:	ldr	pc, [ip, #2528]!	@ 0x9e0
)",
                                    .relocations = R"(
Relocation section '.rel.plt' at offset 0x4e4 contains 14 entries:
 Offset     Info    Type                Sym. Value  Symbol's Name
00001fac  00000316 R_ARM_JUMP_SLOT        00000000   __libc_start_main@GLIBC_2.34
00001fb0  00000416 R_ARM_JUMP_SLOT        00000000   __cxa_finalize@GLIBC_2.4
00001fb4  00000616 R_ARM_JUMP_SLOT        00000000   fflush@GLIBC_2.4
00001fb8  00000716 R_ARM_JUMP_SLOT        00000000   ferror@GLIBC_2.4
00001fbc  00000916 R_ARM_JUMP_SLOT        00000000   puts@GLIBC_2.4
00001fc0  00000a16 R_ARM_JUMP_SLOT        00000000   strerror@GLIBC_2.4
00001fc4  00000b16 R_ARM_JUMP_SLOT        00000000   __gmon_start__
00001fc8  00000c16 R_ARM_JUMP_SLOT        00000000   __errno_location@GLIBC_2.4
00001fcc  00000d16 R_ARM_JUMP_SLOT        00000000   setvbuf@GLIBC_2.4
00001fd0  00000e16 R_ARM_JUMP_SLOT        00000000   __printf_chk@GLIBC_2.4
00001fd4  00000f16 R_ARM_JUMP_SLOT        00000000   __fprintf_chk@GLIBC_2.4
00001fd8  00001116 R_ARM_JUMP_SLOT        00000000   fclose@GLIBC_2.4
00001fdc  00001216 R_ARM_JUMP_SLOT        00000000   strerrordesc_np@GLIBC_2.32
00001fe0  00001416 R_ARM_JUMP_SLOT        00000000   abort@GLIBC_2.4
)"};

// larl already gives the slot's address in full, 1fa8 in hex without 0x, and lg adds an offset of
// 0, so the slot is known before br is reached. The relocation type here is spelled _JMP_SLOT, not
// _JUMP_SLOT as on x86, so this row fails if the reader stops looking for that spelling.
const reader::Linkage s390x_linkage{.stubs = R"(
0000000000000990 <__printf_chk@plt>:
 990:	larl	%r1,1fa8 <__printf_chk@GLIBC_2.4>
 996:	lg	%r1,0(%r1)
 99c:	br	%r1
00000000000009b0 <__fprintf_chk@plt>:
 9b0:	larl	%r1,1fb0 <__fprintf_chk@GLIBC_2.4>
 9b6:	lg	%r1,0(%r1)
 9bc:	br	%r1
)",
                                    .relocations = R"(
Relocation section '.rela.plt' at offset 0x710 contains 12 entries:
    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend
0000000000001f68  000000020000000b R_390_JMP_SLOT         0000000000000000 __cxa_finalize@GLIBC_2.2 + 0
0000000000001f70  000000030000000b R_390_JMP_SLOT         0000000000000000 __libc_start_main@GLIBC_2.34 + 0
0000000000001f78  000000050000000b R_390_JMP_SLOT         0000000000000000 fflush@GLIBC_2.2 + 0
0000000000001f80  000000070000000b R_390_JMP_SLOT         0000000000000000 ferror@GLIBC_2.2 + 0
0000000000001f88  000000080000000b R_390_JMP_SLOT         0000000000000000 puts@GLIBC_2.2 + 0
0000000000001f90  000000090000000b R_390_JMP_SLOT         0000000000000000 strerror@GLIBC_2.2 + 0
0000000000001f98  0000000b0000000b R_390_JMP_SLOT         0000000000000000 setvbuf@GLIBC_2.2 + 0
0000000000001fa0  0000000c0000000b R_390_JMP_SLOT         0000000000000000 __errno_location@GLIBC_2.2 + 0
0000000000001fa8  0000000d0000000b R_390_JMP_SLOT         0000000000000000 __printf_chk@GLIBC_2.4 + 0
0000000000001fb0  0000000e0000000b R_390_JMP_SLOT         0000000000000000 __fprintf_chk@GLIBC_2.4 + 0
0000000000001fb8  000000100000000b R_390_JMP_SLOT         0000000000000000 strerrordesc_np@GLIBC_2.32 + 0
0000000000001fc0  000000110000000b R_390_JMP_SLOT         0000000000000000 fclose@GLIBC_2.2 + 0
)"};

// auipc adds its operand, counted in pages of 4096 bytes, to its own address, and ld adds the low
// part. The stub at 860 gives 0x860 + 0x1000 + 1992 = 0x2028, the slot of __printf_chk, and the
// one at 850 gives 0x1850 + 2000 = 0x2020, __fprintf_chk. The nop that pads each stub is never
// looked at, as reading stops once the slot is known.
const reader::Linkage riscv64_linkage{.stubs = R"(
0000000000000850 <__fprintf_chk@plt>:
 850:	auipc	t3,0x1
 854:	ld	t3,2000(t3) # 2020 <__fprintf_chk@GLIBC_2.27>
 858:	jalr	t1,t3
 85c:	nop
0000000000000860 <__printf_chk@plt>:
 860:	auipc	t3,0x1
 864:	ld	t3,1992(t3) # 2028 <__printf_chk@GLIBC_2.27>
 868:	jalr	t1,t3
 86c:	nop
)",
                                      .relocations = R"(
Relocation section '.rela.plt' at offset 0x718 contains 11 entries:
    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend
0000000000002018  0000000200000005 R_RISCV_JUMP_SLOT      0000000000000000 __libc_start_main@GLIBC_2.34 + 0
0000000000002020  0000000400000005 R_RISCV_JUMP_SLOT      0000000000000000 __fprintf_chk@GLIBC_2.27 + 0
0000000000002028  0000000500000005 R_RISCV_JUMP_SLOT      0000000000000000 __printf_chk@GLIBC_2.27 + 0
0000000000002030  0000000600000005 R_RISCV_JUMP_SLOT      0000000000000000 __errno_location@GLIBC_2.27 + 0
0000000000002038  0000000700000005 R_RISCV_JUMP_SLOT      0000000000000000 fflush@GLIBC_2.27 + 0
0000000000002040  0000000800000005 R_RISCV_JUMP_SLOT      0000000000000000 strerror@GLIBC_2.27 + 0
0000000000002048  0000000900000005 R_RISCV_JUMP_SLOT      0000000000000000 puts@GLIBC_2.27 + 0
0000000000002050  0000000a00000005 R_RISCV_JUMP_SLOT      0000000000000000 strerrordesc_np@GLIBC_2.32 + 0
0000000000002058  0000000c00000005 R_RISCV_JUMP_SLOT      0000000000000000 setvbuf@GLIBC_2.27 + 0
0000000000002060  0000000d00000005 R_RISCV_JUMP_SLOT      0000000000000000 fclose@GLIBC_2.27 + 0
0000000000002068  0000000f00000005 R_RISCV_JUMP_SLOT      0000000000000000 ferror@GLIBC_2.27 + 0
)"};

// The slots lie relative to the TOC pointer, which comes from the listing that uses this linkage,
// not from here. Both ppc64el rows start at a20 with addis 2 and addi 29920, so the pointer is
// 0xa20 + 0x20000 + 0x74e0 = 0x27f00. The stub at a00 then takes off 0x10000 and adds 32696,
// reaching 0x1feb8, __printf_chk; the one at 920 reaches 0x1fed8, __fprintf_chk. Changing those
// two instructions in a row would move every slot away from its relocation.
const reader::Linkage ppc64el_linkage{.stubs = R"(
0000000000000920 <0000004b.plt_call.__fprintf_chk@@GLIBC_2.17>:
 920:	std     r2,24(r1)
 924:	addis   r12,r2,-1
 928:	ld      r12,32728(r12)
 92c:	mtctr   r12
 930:	bctr
0000000000000a00 <0000004b.plt_call.__printf_chk@@GLIBC_2.17>:
 a00:	std     r2,24(r1)
 a04:	addis   r12,r2,-1
 a08:	ld      r12,32696(r12)
 a0c:	mtctr   r12
 a10:	bctr
)",
                                      .relocations = R"(
Relocation section '.rela.plt' at offset 0x6f0 contains 13 entries:
    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend
000000000001fe98  0000000300000015 R_PPC64_JMP_SLOT       0000000000000000 __libc_start_main@GLIBC_2.34 + 0
000000000001fea0  0000000500000015 R_PPC64_JMP_SLOT       0000000000000000 __cxa_finalize@GLIBC_2.17 + 0
000000000001fea8  0000000700000015 R_PPC64_JMP_SLOT       0000000000000000 setvbuf@GLIBC_2.17 + 0
000000000001feb0  0000000800000015 R_PPC64_JMP_SLOT       0000000000000000 fclose@GLIBC_2.17 + 0
000000000001feb8  0000000a00000015 R_PPC64_JMP_SLOT       0000000000000000 __printf_chk@GLIBC_2.17 + 0
000000000001fec0  0000000b00000015 R_PPC64_JMP_SLOT       0000000000000000 strerror@GLIBC_2.17 + 0
000000000001fec8  0000000c00000015 R_PPC64_JMP_SLOT       0000000000000000 __gmon_start__ + 0
000000000001fed0  0000000d00000015 R_PPC64_JMP_SLOT       0000000000000000 puts@GLIBC_2.17 + 0
000000000001fed8  0000000e00000015 R_PPC64_JMP_SLOT       0000000000000000 __fprintf_chk@GLIBC_2.17 + 0
000000000001fee0  0000000f00000015 R_PPC64_JMP_SLOT       0000000000000000 strerrordesc_np@GLIBC_2.32 + 0
000000000001fee8  0000001000000015 R_PPC64_JMP_SLOT       0000000000000000 fflush@GLIBC_2.17 + 0
000000000001fef0  0000001200000015 R_PPC64_JMP_SLOT       0000000000000000 __errno_location@GLIBC_2.17 + 0
000000000001fef8  0000001300000015 R_PPC64_JMP_SLOT       0000000000000000 ferror@GLIBC_2.17 + 0
)"};

// Copies x86_64_linkage during static initialisation, which runs in order of definition within a
// source file, so it must stay below that object. The stub at 1090 jumps through 0x1096 + 0x2f22 =
// 0x3fb8, __printf_chk: the offset counts from the next instruction, so the push after each jmp
// must stay in the stubs. The call to puts has no stub here and loses its name, but still counts
// as a call and ends the search from 1172, which finds its flag at 1159, past three instructions
// that write other registers.
const Code x86_64{.name = "x86_64",
                  .machine = EM_X86_64,
                  .wide = true,
                  .disassembly = R"(
    1143:	mov    $0x2,%edi
    1148:	call   1090 <__printf_chk@plt>
    114d:	lea    0xf18(%rip),%rdi        # 206c <_IO_stdin_used+0x6c>
    1152:	call   1030 <puts@plt>
    1159:	mov    $0x2,%edi
    115e:	mov    $0x1,%eax
    1163:	movsd  0xf4d(%rip),%xmm0        # 20b8 <_IO_stdin_used+0xb8>
    116b:	lea    0xf0f(%rip),%rsi        # 2081 <_IO_stdin_used+0x81>
    1172:	call   1090 <__printf_chk@plt>
    11c0:	mov    0x2e79(%rip),%rdi        # 4040 <stderr@GLIBC_2.2.5>
    11ce:	mov    $0x2,%esi
    11d3:	xor    %eax,%eax
    11d5:	call   10b0 <__fprintf_chk@plt>
)",
                  .flags = {"$0x2", "$0x2", "$0x2"},
                  .linkage = x86_64_linkage};

// A new machine needs a case in abi_of and a row here, with a linkage if its calls go through
// stubs or the GOT. Rows can also show what must not be counted: the third jalr in mipsel has li
// a0,2 in its delay slot but calls puts, so only two flags are expected. In i386 the flag has no
// register, and pushes are counted back from the call: the first one back is printf's flag, while
// for fprintf that is the stream, push (%eax), and the second is the flag.
INSTANTIATE_TEST_SUITE_P(
    Machines, Reads,
    ::testing::Values(x86_64,
                      // Level 2 passes 1; the reader reports it, and the check refuses it.
                      Code{.name = "x86_64_level_2",
                           .machine = EM_X86_64,
                           .wide = true,
                           .disassembly = R"(
    1143:	mov    $0x1,%edi
    1148:	call   1090 <__printf_chk@plt>
)",
                           .flags = {"$0x1"},
                           .linkage = x86_64_linkage},
                      // A static binary calls the C library's own ___printf_chk.
                      Code{.name = "x86_64_static",
                           .machine = EM_X86_64,
                           .wide = true,
                           .disassembly = R"(
  401d3e:	mov    $0x2,%edi
  401d43:	call   410c40 <___printf_chk>
)",
                           .flags = {"$0x2"}},
                      // Clang on glibc 2.40 and later (Debian 13's Clang 19): the headers'
                      // own printf and fprintf, each passing the flag on to __vprintf_chk or
                      // __vfprintf_chk.
                      Code{.name = "x86_64_clang_headers",
                           .machine = EM_X86_64,
                           .wide = true,
                           .disassembly = R"(
    1237:	lea    0xe28(%rip),%rdi        # 2066 <_IO_stdin_used+0x66>
    123e:	mov    $0xa2,%edx
    1243:	xor    %eax,%eax
    1245:	call   12f0 <_ZL6printfPKcU25pass_dynamic_object_size1z>
    1251:	call   1050 <puts@plt>
    1267:	call   12f0 <_ZL6printfPKcU25pass_dynamic_object_size1z>
    127d:	call   12f0 <_ZL6printfPKcU25pass_dynamic_object_size1z>
    12c8:	mov    0x2d29(%rip),%rcx        # 3ff8 <stderr@GLIBC_2.2.5>
    12d5:	xor    %eax,%eax
    12d7:	call   13c0 <_ZL7fprintfP8_IO_FILEU25pass_dynamic_object_size1PKcz>
)",
                           .flags = {"$0x2", "$0x2", "$0x2", "$0x2"},
                           .linkage = {.stubs = R"(
0000000000001030 <__vfprintf_chk@plt>:
    1030:	jmp    *0x2f3a(%rip)        # 3f70 <__vfprintf_chk@GLIBC_2.3.4>
    1036:	push   $0x0
    103b:	jmp    1020 <_init+0x20>
0000000000001050 <puts@plt>:
    1050:	jmp    *0x2f2a(%rip)        # 3f80 <puts@GLIBC_2.2.5>
    1056:	push   $0x2
    105b:	jmp    1020 <_init+0x20>
0000000000001070 <__vprintf_chk@plt>:
    1070:	jmp    *0x2f1a(%rip)        # 3f90 <__vprintf_chk@GLIBC_2.3.4>
    1076:	push   $0x4
    107b:	jmp    1020 <_init+0x20>
)",
                                       .relocations = R"(
Relocation section '.rela.plt' at offset 0x848 contains 11 entries:
    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend
0000000000003f70  0000000100000007 R_X86_64_JUMP_SLOT     0000000000000000 __vfprintf_chk@GLIBC_2.3.4 + 0
0000000000003f78  0000000300000007 R_X86_64_JUMP_SLOT     0000000000000000 __errno_location@GLIBC_2.2.5 + 0
0000000000003f80  0000000600000007 R_X86_64_JUMP_SLOT     0000000000000000 puts@GLIBC_2.2.5 + 0
0000000000003f88  0000000700000007 R_X86_64_JUMP_SLOT     0000000000000000 ferror@GLIBC_2.2.5 + 0
0000000000003f90  0000000800000007 R_X86_64_JUMP_SLOT     0000000000000000 __vprintf_chk@GLIBC_2.3.4 + 0
0000000000003f98  0000000900000007 R_X86_64_JUMP_SLOT     0000000000000000 fclose@GLIBC_2.2.5 + 0
0000000000003fa0  0000000a00000007 R_X86_64_JUMP_SLOT     0000000000000000 __stack_chk_fail@GLIBC_2.4 + 0
0000000000003fa8  0000000c00000007 R_X86_64_JUMP_SLOT     0000000000000000 fflush@GLIBC_2.2.5 + 0
0000000000003fb0  0000000d00000007 R_X86_64_JUMP_SLOT     0000000000000000 strerrordesc_np@GLIBC_2.32 + 0
0000000000003fb8  0000000e00000007 R_X86_64_JUMP_SLOT     0000000000000000 setvbuf@GLIBC_2.2.5 + 0
0000000000003fc0  0000001000000007 R_X86_64_JUMP_SLOT     0000000000000000 strerror@GLIBC_2.2.5 + 0
=== objdump
)"},
                           .functions = {{"ZL6printfPKcU25pass_dynamic_object_size1z", R"(
    1381:	lea    0xb0(%rsp),%rdx
    1389:	mov    $0x2,%edi
    138e:	call   1070 <__vprintf_chk@plt>
)"},
                                         {"ZL7fprintfP8_IO_FILEU25pass_dynamic_object_size1PKcz",
                                          R"(
    1449:	lea    0xc54(%rip),%rdx        # 20a4 <_IO_stdin_used+0xa4>
    1450:	lea    0xb0(%rsp),%rcx
    1458:	mov    $0x2,%esi
    145d:	call   1030 <__vfprintf_chk@plt>
)"}}},
                      // The first argument is the last push; fprintf's flag is the one before.
                      Code{.name = "i386",
                           .machine = EM_386,
                           .wide = false,
                           .disassembly = R"(
    116e:	push   $0xa2
    1173:	push   %eax
    1174:	push   $0x2
    1176:	call   10c0 <__printf_chk@plt>
    11e8:	push   %eax
    11e9:	mov    0x3c(%ebx),%eax
    11ef:	push   $0x2
    11f1:	push   (%eax)
    11f3:	call   10d0 <__fprintf_chk@plt>
)",
                           .flags = {"$0x2", "$0x2"},
                           .linkage = i386_linkage},
                      Code{.name = "arm64",
                           .machine = EM_AARCH64,
                           .wide = true,
                           .disassembly = R"(
 9ec:	mov	w2, #0xa2                  	// #162
 9f0:	mov	w0, #0x2                   	// #2
 9f4:	bl	8e0 <__printf_chk@plt>
 a64:	mov	w1, #0x2                   	// #2
 a68:	add	x2, x2, #0xc90
 a6c:	ldr	x0, [x0]
 a70:	bl	930 <__fprintf_chk@plt>
)",
                           .flags = {"#0x2", "#0x2"},
                           .linkage = {.stubs = R"(
0000000000000880 <.plt>:
 880:	stp	x16, x30, [sp, #-16]!
 884:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 888:	ldr	x17, [x16, #3912]
 88c:	add	x16, x16, #0xf48
 890:	br	x17
 894:	nop
 898:	nop
 89c:	nop
00000000000008a0 <__libc_start_main@plt>:
 8a0:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 8a4:	ldr	x17, [x16, #3920]
 8a8:	add	x16, x16, #0xf50
 8ac:	br	x17
00000000000008b0 <__cxa_finalize@plt>:
 8b0:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 8b4:	ldr	x17, [x16, #3928]
 8b8:	add	x16, x16, #0xf58
 8bc:	br	x17
00000000000008c0 <setvbuf@plt>:
 8c0:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 8c4:	ldr	x17, [x16, #3936]
 8c8:	add	x16, x16, #0xf60
 8cc:	br	x17
00000000000008d0 <fclose@plt>:
 8d0:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 8d4:	ldr	x17, [x16, #3944]
 8d8:	add	x16, x16, #0xf68
 8dc:	br	x17
00000000000008e0 <__printf_chk@plt>:
 8e0:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 8e4:	ldr	x17, [x16, #3952]
 8e8:	add	x16, x16, #0xf70
 8ec:	br	x17
00000000000008f0 <strerror@plt>:
 8f0:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 8f4:	ldr	x17, [x16, #3960]
 8f8:	add	x16, x16, #0xf78
 8fc:	br	x17
0000000000000900 <__gmon_start__@plt>:
 900:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 904:	ldr	x17, [x16, #3968]
 908:	add	x16, x16, #0xf80
 90c:	br	x17
0000000000000910 <abort@plt>:
 910:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 914:	ldr	x17, [x16, #3976]
 918:	add	x16, x16, #0xf88
 91c:	br	x17
0000000000000920 <puts@plt>:
 920:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 924:	ldr	x17, [x16, #3984]
 928:	add	x16, x16, #0xf90
 92c:	br	x17
0000000000000930 <__fprintf_chk@plt>:
 930:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 934:	ldr	x17, [x16, #3992]
 938:	add	x16, x16, #0xf98
 93c:	br	x17
0000000000000940 <strerrordesc_np@plt>:
 940:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 944:	ldr	x17, [x16, #4000]
 948:	add	x16, x16, #0xfa0
 94c:	br	x17
0000000000000950 <fflush@plt>:
 950:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 954:	ldr	x17, [x16, #4008]
 958:	add	x16, x16, #0xfa8
 95c:	br	x17
0000000000000960 <__errno_location@plt>:
 960:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 964:	ldr	x17, [x16, #4016]
 968:	add	x16, x16, #0xfb0
 96c:	br	x17
0000000000000970 <ferror@plt>:
 970:	adrp	x16, 1f000 <__FRAME_END__+0x1e258>
 974:	ldr	x17, [x16, #4024]
 978:	add	x16, x16, #0xfb8
 97c:	br	x17
)",
                                       .relocations = R"(
Relocation section '.rela.plt' at offset 0x718 contains 14 entries:
    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend
000000000001ff50  0000000300000402 R_AARCH64_JUMP_SLOT    0000000000000000 __libc_start_main@GLIBC_2.34 + 0
000000000001ff58  0000000500000402 R_AARCH64_JUMP_SLOT    0000000000000000 __cxa_finalize@GLIBC_2.17 + 0
000000000001ff60  0000000700000402 R_AARCH64_JUMP_SLOT    0000000000000000 setvbuf@GLIBC_2.17 + 0
000000000001ff68  0000000800000402 R_AARCH64_JUMP_SLOT    0000000000000000 fclose@GLIBC_2.17 + 0
000000000001ff70  0000000a00000402 R_AARCH64_JUMP_SLOT    0000000000000000 __printf_chk@GLIBC_2.17 + 0
000000000001ff78  0000000b00000402 R_AARCH64_JUMP_SLOT    0000000000000000 strerror@GLIBC_2.17 + 0
000000000001ff80  0000000c00000402 R_AARCH64_JUMP_SLOT    0000000000000000 __gmon_start__ + 0
000000000001ff88  0000000d00000402 R_AARCH64_JUMP_SLOT    0000000000000000 abort@GLIBC_2.17 + 0
000000000001ff90  0000000e00000402 R_AARCH64_JUMP_SLOT    0000000000000000 puts@GLIBC_2.17 + 0
000000000001ff98  0000000f00000402 R_AARCH64_JUMP_SLOT    0000000000000000 __fprintf_chk@GLIBC_2.17 + 0
000000000001ffa0  0000001000000402 R_AARCH64_JUMP_SLOT    0000000000000000 strerrordesc_np@GLIBC_2.32 + 0
000000000001ffa8  0000001100000402 R_AARCH64_JUMP_SLOT    0000000000000000 fflush@GLIBC_2.17 + 0
000000000001ffb0  0000001300000402 R_AARCH64_JUMP_SLOT    0000000000000000 __errno_location@GLIBC_2.17 + 0
000000000001ffb8  0000001400000402 R_AARCH64_JUMP_SLOT    0000000000000000 ferror@GLIBC_2.17 + 0
)"}},
                      // Debian 13's BTI stubs, 24 bytes apart, which binutils 2.44 labels as
                      // if they were 16: only the relocations name what each call reaches.
                      Code{.name = "arm64_bti_stubs",
                           .machine = EM_AARCH64,
                           .wide = true,
                           .disassembly = R"(
 af4:	ldr	x0, [x21]
 af8:	bl	980 <fclose@plt>
 afc:	bl	a70 <ferror@plt+0x50>
 b0c:	bl	a10 <__errno_location@plt>
 b18:	bl	a10 <__errno_location@plt>
 b20:	bl	a10 <__errno_location@plt>
 b30:	mov	w0, #0x2                   	// #2
 b34:	bl	9b0 <__gmon_start__@plt>
 b40:	bl	a10 <__errno_location@plt>
 b4c:	mov	w0, #0x2                   	// #2
 b54:	bl	9b0 <__gmon_start__@plt>
 b60:	mov	w0, #0x2                   	// #2
 b68:	bl	9b0 <__gmon_start__@plt>
 b6c:	ldr	x0, [x21]
 b70:	bl	a58 <ferror@plt+0x38>
 b8c:	bl	a40 <ferror@plt+0x20>
 ba4:	mov	w1, #0x2                   	// #2
 bb0:	bl	a28 <ferror@plt+0x8>
 bcc:	ldr	x0, [x21]
 bd0:	bl	a88 <ferror@plt+0x68>
 bd8:	ldr	x0, [x21]
 bdc:	bl	998 <__printf_chk@plt+0x8>
 bec:	bl	9c8 <abort@plt+0x8>
)",
                           .flags = {"#0x2", "#0x2", "#0x2", "#0x2"},
                           .linkage = {.stubs = R"(
0000000000000930 <.plt>:
 930:	bti	c
 934:	stp	x16, x30, [sp, #-16]!
 938:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
 93c:	ldr	x17, [x16, #3912]
 940:	add	x16, x16, #0xf48
 944:	br	x17
 948:	nop
 94c:	nop
0000000000000950 <__libc_start_main@plt>:
 950:	bti	c
 954:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
 958:	ldr	x17, [x16, #3920]
 95c:	add	x16, x16, #0xf50
0000000000000960 <__cxa_finalize@plt>:
 960:	br	x17
 964:	nop
 968:	bti	c
 96c:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
0000000000000970 <setvbuf@plt>:
 970:	ldr	x17, [x16, #3928]
 974:	add	x16, x16, #0xf58
 978:	br	x17
 97c:	nop
0000000000000980 <fclose@plt>:
 980:	bti	c
 984:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
 988:	ldr	x17, [x16, #3936]
 98c:	add	x16, x16, #0xf60
0000000000000990 <__printf_chk@plt>:
 990:	br	x17
 994:	nop
 998:	bti	c
 99c:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
00000000000009a0 <strerror@plt>:
 9a0:	ldr	x17, [x16, #3944]
 9a4:	add	x16, x16, #0xf68
 9a8:	br	x17
 9ac:	nop
00000000000009b0 <__gmon_start__@plt>:
 9b0:	bti	c
 9b4:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
 9b8:	ldr	x17, [x16, #3952]
 9bc:	add	x16, x16, #0xf70
00000000000009c0 <abort@plt>:
 9c0:	br	x17
 9c4:	nop
 9c8:	bti	c
 9cc:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
00000000000009d0 <puts@plt>:
 9d0:	ldr	x17, [x16, #3960]
 9d4:	add	x16, x16, #0xf78
 9d8:	br	x17
 9dc:	nop
00000000000009e0 <__fprintf_chk@plt>:
 9e0:	bti	c
 9e4:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
 9e8:	ldr	x17, [x16, #3968]
 9ec:	add	x16, x16, #0xf80
00000000000009f0 <strerrordesc_np@plt>:
 9f0:	br	x17
 9f4:	nop
 9f8:	bti	c
 9fc:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
0000000000000a00 <fflush@plt>:
 a00:	ldr	x17, [x16, #3976]
 a04:	add	x16, x16, #0xf88
 a08:	br	x17
 a0c:	nop
0000000000000a10 <__errno_location@plt>:
 a10:	bti	c
 a14:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
 a18:	ldr	x17, [x16, #3984]
 a1c:	add	x16, x16, #0xf90
0000000000000a20 <ferror@plt>:
 a20:	br	x17
 a24:	nop
 a28:	bti	c
 a2c:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
 a30:	ldr	x17, [x16, #3992]
 a34:	add	x16, x16, #0xf98
 a38:	br	x17
 a3c:	nop
 a40:	bti	c
 a44:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
 a48:	ldr	x17, [x16, #4000]
 a4c:	add	x16, x16, #0xfa0
 a50:	br	x17
 a54:	nop
 a58:	bti	c
 a5c:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
 a60:	ldr	x17, [x16, #4008]
 a64:	add	x16, x16, #0xfa8
 a68:	br	x17
 a6c:	nop
 a70:	bti	c
 a74:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
 a78:	ldr	x17, [x16, #4016]
 a7c:	add	x16, x16, #0xfb0
 a80:	br	x17
 a84:	nop
 a88:	bti	c
 a8c:	adrp	x16, 1f000 <__abi_tag+0x1e0f4>
 a90:	ldr	x17, [x16, #4024]
 a94:	add	x16, x16, #0xfb8
 a98:	br	x17
 a9c:	nop
)",
                                       .relocations = R"(
Relocation section '.rela.plt' at offset 0x7c0 contains 14 entries:
    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend
000000000001ff50  0000000300000402 R_AARCH64_JUMP_SLOT    0000000000000000 __libc_start_main@GLIBC_2.34 + 0
000000000001ff58  0000000500000402 R_AARCH64_JUMP_SLOT    0000000000000000 __cxa_finalize@GLIBC_2.17 + 0
000000000001ff60  0000000700000402 R_AARCH64_JUMP_SLOT    0000000000000000 setvbuf@GLIBC_2.17 + 0
000000000001ff68  0000000800000402 R_AARCH64_JUMP_SLOT    0000000000000000 fclose@GLIBC_2.17 + 0
000000000001ff70  0000000a00000402 R_AARCH64_JUMP_SLOT    0000000000000000 __printf_chk@GLIBC_2.17 + 0
000000000001ff78  0000000b00000402 R_AARCH64_JUMP_SLOT    0000000000000000 strerror@GLIBC_2.17 + 0
000000000001ff80  0000000c00000402 R_AARCH64_JUMP_SLOT    0000000000000000 __gmon_start__ + 0
000000000001ff88  0000000d00000402 R_AARCH64_JUMP_SLOT    0000000000000000 abort@GLIBC_2.17 + 0
000000000001ff90  0000000e00000402 R_AARCH64_JUMP_SLOT    0000000000000000 puts@GLIBC_2.17 + 0
000000000001ff98  0000000f00000402 R_AARCH64_JUMP_SLOT    0000000000000000 __fprintf_chk@GLIBC_2.17 + 0
000000000001ffa0  0000001000000402 R_AARCH64_JUMP_SLOT    0000000000000000 strerrordesc_np@GLIBC_2.32 + 0
000000000001ffa8  0000001100000402 R_AARCH64_JUMP_SLOT    0000000000000000 fflush@GLIBC_2.17 + 0
000000000001ffb0  0000001300000402 R_AARCH64_JUMP_SLOT    0000000000000000 __errno_location@GLIBC_2.17 + 0
000000000001ffb8  0000001400000402 R_AARCH64_JUMP_SLOT    0000000000000000 ferror@GLIBC_2.17 + 0
)"}},
                      // A PLT whose stubs cannot be read names no call, whatever the labels say.
                      Code{.name = "arm64_plt_unread",
                           .machine = EM_AARCH64,
                           .wide = true,
                           .disassembly = R"(
 9f0:	mov	w0, #0x2                   	// #2
 9f4:	bl	8e0 <__printf_chk@plt>
)",
                           .flags = {}},
                      // Thumb code, with Arm's "@" comments.
                      Code{.name = "armhf",
                           .machine = EM_ARM,
                           .wide = false,
                           .disassembly = R"(
 664:	ldr	r1, [pc, #152]	@ (700 <main+0xe4>)
 666:	movs	r2, #162	@ 0xa2
 668:	movs	r0, #2
 66a:	add	r1, pc
 66c:	blx	5e0 <__printf_chk@plt>
 6b8:	movs	r1, #2
 6ba:	ldr	r2, [pc, #88]	@ (714 <main+0xf8>)
 6bc:	add	r2, pc
 6be:	ldr	r0, [r6, r0]
 6c0:	ldr	r0, [r0, #0]
 6c2:	blx	5ec <__fprintf_chk@plt>
)",
                           .flags = {"#2", "#2"},
                           .linkage = armhf_linkage},
                      // Calls through a stub named for the versioned symbol, whose slot is
                      // found from the TOC pointer that main's first two instructions set.
                      Code{.name = "ppc64el",
                           .machine = EM_PPC64,
                           .wide = true,
                           .disassembly = R"(
 a20:	addis   r2,r12,2
 a24:	addi    r2,r2,29920
 ab4:	li      r3,2
 ab8:	bl      a00 <0000004b.plt_call.__printf_chk@@GLIBC_2.17>
 abc:	ld      r2,24(r1)
 b54:	li      r4,2
 b58:	addi    r5,r5,-28736
 b5c:	ld      r3,0(r9)
 b60:	bl      920 <0000004b.plt_call.__fprintf_chk@@GLIBC_2.17>
)",
                           .flags = {"2", "2"},
                           .linkage = ppc64el_linkage},
                      // Stripped, the stubs take the label of other code.
                      Code{.name = "ppc64el_stripped",
                           .machine = EM_PPC64,
                           .wide = true,
                           .disassembly = R"(
 a20:	addis   r2,r12,2
 a24:	addi    r2,r2,29920
 ab4:	li      r3,2
 ab8:	bl      a00 <__glink_PLTresolve-0x388>
 abc:	ld      r2,24(r1)
 b54:	li      r4,2
 b58:	addi    r5,r5,-28736
 b5c:	ld      r3,0(r9)
 b60:	bl      920 <__glink_PLTresolve-0x468>
)",
                           .flags = {"2", "2"},
                           .linkage = ppc64el_linkage},
                      Code{.name = "s390x",
                           .machine = EM_S390,
                           .wide = true,
                           .disassembly = R"(
 a80:	lghi	%r2,2
 a84:	brasl	%r14,990 <__printf_chk@plt>
 b00:	lg	%r2,0(%r1)
 b06:	lghi	%r3,2
 b0a:	brasl	%r14,9b0 <__fprintf_chk@plt>
)",
                           .flags = {"2", "2"},
                           .linkage = s390x_linkage},
                      Code{.name = "riscv64",
                           .machine = EM_RISCV,
                           .wide = true,
                           .disassembly = R"(
 948:	add	a1,a1,436 # af8 <_IO_stdin_used+0x58>
 94c:	li	a0,2
 94e:	jal	860 <__printf_chk@plt>
 9b2:	li	a1,2
 9b4:	jal	850 <__fprintf_chk@plt>
)",
                           .flags = {"2", "2"},
                           .linkage = riscv64_linkage},
                      // A call gives its target in bytes from itself, in decimal (unstable's
                      // GCC 16 and binutils 2.47).
                      Code{.name = "loong64",
                           .machine = EM_LOONGARCH,
                           .wide = true,
                           .disassembly = R"(
 970:	li.w        	$a2, 162
 974:	pcaddi      	$a1, 225
 978:	li.w        	$a0, 2
 97c:	bl          	-268	# 870 <__printf_chk@plt>
 9e8:	ldptr.d     	$a0, $t0, 0
 9ec:	pcaddi      	$a2, 215
 9f0:	li.w        	$a1, 2
 9f4:	bl          	-340	# 8a0 <__fprintf_chk@plt>
)",
                           .flags = {"2", "2"},
                           .linkage = {.stubs = R"(
0000000000000870 <__printf_chk@plt>:
 870:	pcaddu12i   	$t3, 31
 874:	ld.d        	$t3, $t3, 1800
 878:	jirl        	$t1, $t3, 0
 87c:	nop
00000000000008a0 <__fprintf_chk@plt>:
 8a0:	pcaddu12i   	$t3, 31
 8a4:	ld.d        	$t3, $t3, 1776
 8a8:	jirl        	$t1, $t3, 0
 8ac:	nop
)",
                                       .relocations = R"(
Relocation section '.rela.plt' at offset 0x718 contains 12 entries:
    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend
000000000001ff70  0000000800000005 R_LARCH_JUMP_SLOT      0000000000000000 __libc_start_main@GLIBC_2.36 + 0
000000000001ff78  0000000900000005 R_LARCH_JUMP_SLOT      0000000000000000 __printf_chk@GLIBC_2.36 + 0
000000000001ff80  0000000b00000005 R_LARCH_JUMP_SLOT      0000000000000000 __errno_location@GLIBC_2.36 + 0
000000000001ff88  0000000c00000005 R_LARCH_JUMP_SLOT      0000000000000000 abort@GLIBC_2.36 + 0
000000000001ff90  0000000d00000005 R_LARCH_JUMP_SLOT      0000000000000000 __fprintf_chk@GLIBC_2.36 + 0
000000000001ff98  0000000e00000005 R_LARCH_JUMP_SLOT      0000000000000000 strerrordesc_np@GLIBC_2.36 + 0
000000000001ffa0  0000000f00000005 R_LARCH_JUMP_SLOT      0000000000000000 fclose@GLIBC_2.36 + 0
000000000001ffa8  0000001000000005 R_LARCH_JUMP_SLOT      0000000000000000 fflush@GLIBC_2.36 + 0
000000000001ffb0  0000001200000005 R_LARCH_JUMP_SLOT      0000000000000000 strerror@GLIBC_2.36 + 0
000000000001ffb8  0000001300000005 R_LARCH_JUMP_SLOT      0000000000000000 ferror@GLIBC_2.36 + 0
000000000001ffc0  0000001400000005 R_LARCH_JUMP_SLOT      0000000000000000 puts@GLIBC_2.36 + 0
000000000001ffc8  0000001500000005 R_LARCH_JUMP_SLOT      0000000000000000 setvbuf@GLIBC_2.36 + 0
=== readelf -d
 0x0000000000000003 (PLTGOT)             0x1ff60
=== readelf -n
)"}},
                      // Calls through the GOT, each slot named by readelf -A; the flag may
                      // sit in the delay slot after the call, which runs first.
                      Code{.name = "mipsel",
                           .machine = EM_MIPS,
                           .wide = false,
                           .disassembly = R"(
 830:	li	a0,2
 834:	lw	a1,-32736(gp)
 838:	lw	t9,-32700(gp)
 83c:	jalr	t9
 840:	addiu	a1,a1,3100
 8e8:	lw	t9,-32708(gp)
 8ec:	lw	a0,0(v0)
 8f0:	jalr	t9
 8f4:	li	a1,2
 900:	lw	t9,-32688(gp)
 904:	jalr	t9
 908:	li	a0,2
)",
                           .flags = {"2", "2"},
                           .linkage = {.got = R"(
 Global entries:
   Address     Access  Initial Sym.Val. Type    Ndx Name
  0002004c -32708(gp) 00000b80 00000b80 FUNC    UND __fprintf_chk
  00020054 -32700(gp) 00000b60 00000b60 FUNC    UND __printf_chk
  0002005c -32688(gp) 00000b40 00000b40 FUNC    UND puts
)"}},
                      Code{.name = "mips64el",
                           .machine = EM_MIPS,
                           .wide = true,
                           .disassembly = R"(
 c20:	ld	t9,-32648(gp)
 c24:	jalr	t9
 c28:	li	a0,2
)",
                           .flags = {"2"},
                           .linkage = {.got = R"(
           Address     Access          Initial         Sym.Val. Type    Ndx Name
  0000000000020088 -32648(gp) 0000000000000f20 0000000000000f20 FUNC    UND __printf_chk
)"}}),
    [](const ::testing::TestParamInfo<Code> &row) { return std::string(row.param.name); });

// Every machine the project builds for has its row; another has none.
TEST(Abis, EachMachineBuiltFor)
{
    // A list of pairs rather than a map, because EM_MIPS stands in it twice and is told apart only
    // by the second member. The order must match that of the expected names below, which are
    // compared by position.
    const std::vector<std::pair<unsigned, bool>> machines{
        {EM_X86_64, true}, {EM_386, false}, {EM_AARCH64, true}, {EM_ARM, false},
        {EM_PPC64, true},  {EM_S390, true}, {EM_RISCV, true},   {EM_LOONGARCH, true},
        {EM_MIPS, true},   {EM_MIPS, false}};
    std::vector<std::string> names;
    for (const auto &[machine, wide] : machines) {
        const std::optional<reader::Abi> abi = reader::abi_of(machine, wide);
        // The word "none" avoids dereferencing an empty optional and keeps later names in their
        // places, so a machine that abi_of does not know shows up in the failure message exactly
        // where it stands in the list.
        names.emplace_back(abi ? abi->name : "none");
    }
    // The parentheses around the expected vector are needed. The preprocessor does not treat
    // braces as grouping, so without them the commas between the names would split the list into
    // extra macro arguments.
    EXPECT_EQ(names,
              (std::vector<std::string>{"x86-64", "i386", "arm64", "32-bit Arm", "ppc64el", "s390x",
                                        "riscv64", "loong64", "mips64el", "mipsel"}));
    // A known ELF machine without a case in abi_of must come back as an empty optional, not with
    // another machine's registers, with which flags would be looked for in the wrong place.
    EXPECT_FALSE(reader::abi_of(EM_SPARCV9, true));
}

// Checks is_two by itself, with spellings it must accept and others it must refuse. It compares
// whole strings and does no arithmetic, so a machine whose tools write 2 in some further way needs
// that spelling added to the function and to this list.
TEST(Flags, TwoAsEachMachineWritesIt)
{
    // Most of these appear as flags in the rows above: "$0x2" on x86, "#2" in Thumb code, "#0x2"
    // on arm64 and a bare "2" on the machines that write no prefix.
    for (const char *two : {"$0x2", "#2", "#0x2", "2", "0x2"}) {
        EXPECT_TRUE(reader::is_two(two)) << two;
    }
    // "0x20" would get through a comparison of the beginning only. "%edi" is what a flag copied
    // from another register looks like, whose value the text does not tell. The empty string is
    // what the reader returns when it finds no instruction that sets the flag, and that must never
    // pass for 2.
    for (const char *other : {"$0x1", "#1", "1", "0x20", "%edi", ""}) {
        EXPECT_FALSE(reader::is_two(other)) << other;
    }
}

// readelf --syms -W, where ppc64el puts a note before Ndx and a dynamic
// symbol carries its version.
TEST(Symbols, ReadAsEachMachineListsThem)
{
    // The lines before the entries test what is skipped. The title has six words, fewer than the
    // eight an entry needs, but the column heading has exactly eight and its first word ends in a
    // colon like an entry's number. Only the explicit test for "Num:" drops it; otherwise its word
    // "Value" would go to std::stoull, which throws when there is no number to convert.
    const std::vector<reader::Symbol> table = reader::symbols(R"(
Symbol table '.dynsym' contains 20 entries:
   Num:    Value          Size Type    Bind   Vis      Ndx Name
    10: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND __printf_chk@GLIBC_2.3.4 (5)
    37: 00000000000010e0   308 FUNC    GLOBAL DEFAULT   15 main
    80: 0000000000000a20   448 FUNC    GLOBAL DEFAULT [<localentry>: 8]    12 main
   109: 0000061d   252 FUNC    GLOBAL DEFAULT   13 main
)");
    // Stops the test if the count is wrong, because the checks below index the vector without
    // looking at its size. Four entries also means that neither the title nor the heading was
    // taken for a symbol.
    ASSERT_EQ(table.size(), 4U);
    // The version is cut off at the "@", and the "(5)" after it is a separate word that is
    // ignored. The leading underscores stay, unlike in reader::callee, so names from the two
    // functions cannot be compared directly. The entry is undefined, with UND as its section, and
    // is still listed.
    EXPECT_EQ(table[0].name, "__printf_chk");
    // The value is read as hexadecimal although readelf writes it without 0x.
    EXPECT_EQ(table[1].value, 0x10e0U);
    // The size is decimal, in the column right after a hexadecimal one. Read in base 16 as well,
    // 308 would come out as 776.
    EXPECT_EQ(table[1].size, 308U);
    // The note splits into two words, "[<localentry>:" and "8]", which push the section and the
    // name two places to the right. The reader steps on to the word that ends in "]" and then past
    // it, so the name is the tenth word; by the usual position it would have been "8]".
    EXPECT_EQ(table[2].name, "main");
    // Value and size stand before the note, so their positions hold with or without it.
    EXPECT_EQ(table[2].value, 0xa20U);
    EXPECT_EQ(table[2].size, 448U);
    // A Thumb function's address has its low bit set.
    EXPECT_EQ(table[3].value, 0x61dU);
    // The type is passed on as readelf's own word, with no translation, so callers compare it with
    // strings such as "FUNC".
    EXPECT_EQ(table[3].type, "FUNC");
}

}  // namespace
