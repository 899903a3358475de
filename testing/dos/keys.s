# KEYS.COM, resident: after a number of timer ticks it does what the
# operator would at the keyboard, once.
#   KEYS n     stores the key "x" in the BIOS keyboard buffer (int 16h AH=05h)
#   KEYS n B   Ctrl+Break as the BIOS keyboard handler makes it: the BIOS's
#              break flag, the buffer emptied, int 1Bh, then a 0000h key
# n is 1 to 9999. It stays hooked on int 1Ch (the timer) until DOSBox ends.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _entry
_entry:
        jmp     install

countdown:      .word 0
breaks:         .byte 0
        .p2align 1
old:            .word 0, 0

tick:
        cmpw    $0, %cs:countdown
        je      9f
        decw    %cs:countdown
        jnz     9f
        pushw   %ax
        pushw   %cx
        cmpb    $0, %cs:breaks
        jne     1f
        movb    $0x05, %ah
        movw    $0x2D78, %cx
        int     $0x16
        jmp     8f
1:
        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
        orb     $0x80, 0x71
        movw    0x1C, %ax
        movw    %ax, 0x1A
        popw    %ds
        int     $0x1B
        movb    $0x05, %ah
        xorw    %cx, %cx
        int     $0x16
8:
        popw    %cx
        popw    %ax
9:
        ljmp    *%cs:old

resident_end:

install:
        # The tail: the number, then "B" or nothing.
        movw    $0x81, %si
        xorw    %bx, %bx
2:
        lodsb
        cmpb    $' ', %al
        je      2b
3:
        cmpb    $'0', %al
        jb      4f
        cmpb    $'9', %al
        ja      4f
        subb    $'0', %al
        movb    %al, %cl
        xorb    %ch, %ch
        movw    %bx, %ax
        movw    $10, %dx
        mulw    %dx
        addw    %cx, %ax
        movw    %ax, %bx
        lodsb
        jmp     3b
4:
        movw    %bx, countdown
5:
        cmpb    $' ', %al
        jne     6f
        lodsb
        jmp     5b
6:
        andb    $0xDF, %al
        cmpb    $'B', %al
        jne     7f
        movb    $1, breaks
7:
        movw    $0x351C, %ax
        int     $0x21
        movw    %bx, old
        movw    %es, old+2
        movw    $0x251C, %ax
        movw    $tick, %dx
        int     $0x21
        # Keep the PSP and the code up to the handler's end.
        movw    $(resident_end + 15), %dx
        shrw    $4, %dx
        movw    $0x3100, %ax
        int     $0x21
