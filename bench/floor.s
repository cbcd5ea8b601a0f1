# The floor under any program's start-up: no C library and no loader, only
# the kernel's exec. It writes the report, closes standard output and exits
# 0, checking nothing. x86-64 Linux; built by startup.sh with as and ld.
        .section .rodata
report: .incbin "expected.out"    # the report, byte for byte (as -I tests)
        .set length, . - report

        .text
        .globl _start
_start: mov $1, %eax            # write(1, report, length)
        mov $1, %edi
        lea report(%rip), %rsi
        mov $length, %edx
        syscall
        mov $3, %eax            # close(1)
        mov $1, %edi
        syscall
        mov $60, %eax           # exit(0)
        xor %edi, %edi
        syscall
