# The program's entry, as the MZ header names it. DOS enters with CS at the
# code, SS:SP at the top of the stack in the data segment (which the header
# puts after the code), and DS = ES = the PSP.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
        movw    %es, %bx
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        # The code addresses the stack with 32-bit registers.
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %bx, dosrt_psp
        calll   dosrt_main
        # dosrt_main does not return.
        hlt
