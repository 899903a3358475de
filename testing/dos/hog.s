# HOG.COM, resident: takes the conventional memory for itself but for the
# number of KiB its command tail gives (1 to 639), so that the program run
# next finds only that much.
        .code16
        .section .text.start,"ax",@progbits
        .globl  _entry
_entry:
        movw    $0x81, %si
        xorw    %bx, %bx
1:
        lodsb
        cmpb    $' ', %al
        je      1b
2:
        cmpb    $'0', %al
        jb      3f
        cmpb    $'9', %al
        ja      3f
        subb    $'0', %al
        movb    %al, %cl
        xorb    %ch, %ch
        movw    %bx, %ax
        movw    $10, %dx
        mulw    %dx
        addw    %cx, %ax
        movw    %ax, %bx
        lodsb
        jmp     2b
3:
        # KiB to leave, in paragraphs.
        movw    %bx, %ax
        movw    $64, %dx
        mulw    %dx
        movw    %ax, %bx
        # The block DOS gave this program ends at PSP:2; keep all but that.
        movw    %cs:2, %dx
        movw    %cs, %ax
        subw    %ax, %dx
        subw    %bx, %dx
        movw    $0x3100, %ax
        int     $0x21
