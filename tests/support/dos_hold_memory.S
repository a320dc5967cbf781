// HOLDMEM.COM, a helper for the DOSBox test: stays resident holding all of memory but 40 KiB, so
// that the next program has room to start and none for a 64 KiB block.
// Built as a flat binary loaded at offset 100h: gcc -m16 -c, then ld -Ttext=0x100 --oformat binary.
        .code16
        .text
        .globl _start
_start:
        movw    0x02, %dx               // the program segment prefix: the block's end segment
        movw    %cs, %ax
        subw    %ax, %dx                // paragraphs DOS gave this program
        subw    $40 * 1024 / 16, %dx    // leave 40 KiB
        movw    $0x3100, %ax            // stay resident with DX paragraphs
        int     $0x21

        .section .note.GNU-stack, "", @progbits
