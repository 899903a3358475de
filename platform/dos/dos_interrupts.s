# The DOS host's interrupt handlers. They live in the code segment, which
# stays in place while a child runs, and keep what they note there too:
# they cannot know the program's DS.
        .code16
        .text
        .globl  dos_break_flag, dos_fail_supported, dos_exec_ds
        .globl  dos_on_break, dos_on_control_c, dos_on_critical_error

dos_break_flag:         .byte 0
# Set where DOS (3.1 on) takes "Fail" as a critical error's answer.
dos_fail_supported:     .byte 0
        .p2align 1
dos_critical_code:      .word 0
# The data segment, kept here across EXEC, which may lose every register.
dos_exec_ds:            .word 0

# int 1Bh: Ctrl+Break on the keyboard. Only noted: the run stops at its next
# step, and neither DOS nor a child running meanwhile sees it.
dos_on_break:
        movb    $1, %cs:dos_break_flag
        iret

# int 23h: DOS's own ^C, where it checks for one. Noted, and the DOS call
# goes on: DOS's abort never ends the run.
dos_on_control_c:
        movb    $1, %cs:dos_break_flag
        iret

# int 24h: a critical error (drive not ready, write-protected disk). The
# call fails instead of asking "Abort, Retry, Fail?"; the program reads why
# through the extended error.
dos_on_critical_error:
        cmpb    $0, %cs:dos_fail_supported
        je      1f
        movb    $3, %al
        iret
1:
        # DOS 3.0 knows no "Fail": return to the program from its int 21h
        # with the carry set and the extended error code (19 + the critical
        # error's code) in AX, as a handler that does not return to DOS may.
        movw    %di, %cs:dos_critical_code
        addw    $6, %sp
        popw    %ax
        popw    %bx
        popw    %cx
        popw    %dx
        popw    %si
        popw    %di
        popw    %bp
        popw    %ds
        popw    %es
        pushw   %bp
        movw    %sp, %bp
        orw     $1, 6(%bp)
        popw    %bp
        movw    %cs:dos_critical_code, %ax
        andw    $0xFF, %ax
        addw    $19, %ax
        iret
