// BREAKKEY.COM, a resident helper for the DOSBox test: Ctrl+Scroll Lock does what a PC BIOS does
// for Ctrl-Break (on an XT keyboard that is the Ctrl-Break key), since DOSBox cannot be made to
// type Ctrl-Break itself. Every other key goes on to the BIOS's own keyboard handler.
// Built as a flat binary loaded at offset 100h: as --32, then ld -Ttext=0x100 --oformat binary.
        .code16
        .text
        .globl _start
_start:
        jmp     install

old_int09:      .long 0

// int 09h, the keyboard interrupt: look at the scan code the controller holds (reading port 60h
// again in the BIOS's handler gives the same byte).
on_key:
        pushw   %ax
        inb     $0x60, %al
        cmpb    $0x46, %al              // Scroll Lock pressed
        jne     chain
        pushw   %ds
        pushw   %bx
        movw    $0x40, %ax              // the BIOS data area
        movw    %ax, %ds
        testb   $0x04, 0x17             // keyboard flags: Ctrl held
        jz      not_ours
        movb    $0x20, %al              // end of interrupt: the key is taken here
        outb    %al, $0x20
        // As the BIOS does: empty the key buffer, set the break flag, call int 1Bh, and put the
        // key 0000 in the buffer, so that a program waiting for a key wakes up.
        movw    0x80, %bx               // the buffer's start
        movw    %bx, 0x1A               // head
        movw    %bx, 0x1C               // tail
        movb    $0x80, 0x71
        int     $0x1B
        movw    0x1C, %bx
        movw    $0, (%bx)
        addw    $2, %bx
        cmpw    0x82, %bx               // past the buffer's end: wrap
        jb      1f
        movw    0x80, %bx
1:      movw    %bx, 0x1C
        popw    %bx
        popw    %ds
        popw    %ax
        iret
not_ours:
        popw    %bx
        popw    %ds
chain:
        popw    %ax
        ljmp    *%cs:old_int09

install:
        movw    $0x3509, %ax            // the BIOS's handler, to pass the other keys on to
        int     $0x21
        movw    %bx, old_int09
        movw    %es, old_int09+2
        movw    $on_key, %dx
        movw    $0x2509, %ax
        int     $0x21
        // Stay resident: the program segment prefix and everything up to the installer.
        movw    $(install - _start + 0x100 + 15) / 16, %dx
        movw    $0x3100, %ax
        int     $0x21

        .section .note.GNU-stack, "", @progbits
