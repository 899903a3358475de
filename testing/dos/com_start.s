# The entry of the tests' .COM programs: one segment, the stack at its top.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _entry
_entry:
        movzwl  %sp, %esp
        cld
        calll   toolMain
        movb    $0x4C, %ah
        int     $0x21
        # toolMain's value is the errorlevel, in AL.
