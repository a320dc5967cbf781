// SNAP.COM, a helper for the DOSBox test: what the screen holds when a program has ended. Writes
// the file its command tail names: the mode int 10h reports (as it reports it: bit 7 is "set
// without clearing"), its columns, the page shown, a zero byte, then the 4000 bytes of text
// memory from that page's start (at B000h in mode 7, else B800h).
// Built as a flat binary loaded at offset 100h: gcc -m16 -c, then ld -Ttext=0x100 --oformat binary.
        .code16
        .text
        .globl _start
_start:
        movw    $0x81, %si              // the name: the tail without its blanks, ASCIIZ
1:      cmpb    $' ', (%si)
        jne     2f
        incw    %si
        jmp     1b
2:      movw    %si, %di
3:      cmpb    $0x0D, (%di)
        je      4f
        cmpb    $' ', (%di)
        je      4f
        incw    %di
        jmp     3b
4:      movb    $0, (%di)

        movb    $0x0F, %ah              // mode in AL, columns in AH, page in BH
        int     $0x10
        movb    %al, header
        movb    %ah, header+1
        movb    %bh, header+2

        movw    %si, %dx                // create the file
        xorw    %cx, %cx
        movb    $0x3C, %ah
        int     $0x21
        jc      failed
        movw    %ax, %bx

        movw    $header, %dx            // the header
        movw    $4, %cx
        movb    $0x40, %ah
        int     $0x21
        jc      failed

        movw    $0x40, %ax              // the text memory of the page shown
        movw    %ax, %es
        movw    %es:0x4E, %dx
        movw    $0xB800, %ax
        movb    header, %cl
        andb    $0x7F, %cl
        cmpb    $7, %cl
        jne     5f
        movw    $0xB000, %ax
5:      pushw   %ds
        movw    %ax, %ds
        movw    $4000, %cx
        movb    $0x40, %ah
        int     $0x21
        popw    %ds
        jc      failed

        movb    $0x3E, %ah              // close
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21
failed:
        movw    $0x4C01, %ax
        int     $0x21

header: .byte 0, 0, 0, 0

        .section .note.GNU-stack, "", @progbits
