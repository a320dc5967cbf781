// SETMODE.COM, a helper for the DOSBox test: the screen a program may find at its start. Its
// command tail is three hex bytes, "MM PP AA": int 10h sets video mode MM (bit 7: the text
// memory is not cleared), page PP is shown, and in a text mode every cell of that page gets
// attribute AA (the character stays), the cursor at its top left.
// Built as a flat binary loaded at offset 100h: gcc -m16 -c, then ld -Ttext=0x100 --oformat binary.
        .code16
        .text
        .globl _start
_start:
        movw    $0x81, %si              // the command tail
        call    hex_byte
        movb    %al, mode
        call    hex_byte
        movb    %al, page
        call    hex_byte
        movb    %al, attribute

        movb    $0x00, %ah              // set the mode
        movb    mode, %al
        int     $0x10
        movb    $0x05, %ah              // show the page
        movb    page, %al
        int     $0x10
        movb    mode, %al
        andb    $0x7F, %al
        cmpb    $3, %al
        jbe     text
        cmpb    $7, %al
        jne     done
text:
        // The attribute bytes of the page shown, in the text memory the BIOS keeps it in.
        movw    $0x40, %ax              // the BIOS data area
        movw    %ax, %es
        movw    %es:0x4A, %cx           // columns
        movw    %es:0x4E, %di           // the page's start
        movb    $25, %al
        mulb    %cl
        movw    %ax, %cx                // cells
        movw    $0xB800, %ax
        movb    mode, %bl
        andb    $0x7F, %bl
        cmpb    $7, %bl
        jne     1f
        movw    $0xB000, %ax
1:      movw    %ax, %es
        movb    attribute, %al
2:      movb    %al, %es:1(%di)
        addw    $2, %di
        loop    2b
        movb    $0x02, %ah              // the cursor to the page's top left
        movb    page, %bh
        xorw    %dx, %dx
        int     $0x10
done:
        movw    $0x4C00, %ax
        int     $0x21

// The next hex byte of the tail at SI (blanks skipped) in AL; SI past it.
hex_byte:
        call    skip_blanks
        call    hex_digit
        movb    %al, %ah
        shlb    $4, %ah
        call    hex_digit
        orb     %ah, %al
        ret
skip_blanks:
        cmpb    $' ', (%si)
        jne     1f
        incw    %si
        jmp     skip_blanks
1:      ret
hex_digit:
        lodsb
        cmpb    $'9', %al
        jbe     2f
        andb    $0xDF, %al              // a-f as A-F
        subb    $'A' - 10, %al
        ret
2:      subb    $'0', %al
        ret

mode:      .byte 0
page:      .byte 0
attribute: .byte 0

        .section .note.GNU-stack, "", @progbits
