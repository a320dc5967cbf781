// Start-up and the pieces that must be machine code: the program's entry from DOS, the Ctrl-Break
// handler and its vectors, the exit, and the copy and fill routines the compiler calls.
//
// The compiled C++ is 32-bit code run in real mode (operand-size prefixes): it calls with calll,
// pushing a 4-byte return address, and takes its arguments from the stack at 4(%esp) onwards.
// Every routine here that C++ calls follows that convention and keeps EBX, ESI, EDI and EBP.
        .code16

        .section .text.start, "ax"
        .globl _start
// DOS enters with CS:IP and SS:SP from the .EXE header, where SS is the data segment and SP the
// top of the stack above the data; DS and ES hold the program segment prefix.
_start:
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        // The compiled code addresses the stack through ESP: its upper half must be 0.
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        cld
        // DOS does not clear the memory past the file's image: zero the variables here.
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        addr32 rep stosb
        // FS: the colour text memory, for the whole run.
        movw    $0xB800, %ax
        movw    %ax, %fs
        calll   DosMain

        .text
// int 1Bh (the BIOS calls it from the keyboard interrupt on Ctrl-Break) and int 23h (DOS calls it
// when it finds a Ctrl-C): note the break and go back; the console acts on it at its next read
// or write, as the run time does. Returning with IRET tells DOS to carry on.
on_break:
        movb    $1, %cs:break_seen
        iret

// int 24h, DOS's critical error (a drive not ready, say): answer "fail", so that the failing call
// returns its error code to the program, which reports it through CheckIO. DOS's own handler
// would write its Abort, Retry, Fail question over the screen, and an Abort would end the program
// without putting int 1Bh back, leaving it pointing into freed memory. DOS restores int 24h itself
// at the program's end.
on_critical_error:
        movb    $3, %al
        iret

break_seen:     .byte 0
        .balign 2
old_int1b:      .long 0
old_int23:      .long 0

        .globl InstallBreakHandlers
InstallBreakHandlers:
        pushl   %ebx
        movw    $0x351B, %ax            // get vector 1Bh into ES:BX
        int     $0x21
        movw    %bx, %cs:old_int1b
        movw    %es, %cs:old_int1b+2
        movw    $0x3523, %ax
        int     $0x21
        movw    %bx, %cs:old_int23
        movw    %es, %cs:old_int23+2
        pushw   %ds
        popw    %es                     // ES back to the data segment
        pushw   %ds
        pushw   %cs
        popw    %ds                     // set vector: DS:DX is the handler
        movw    $on_break, %dx
        movw    $0x251B, %ax
        int     $0x21
        movw    $0x2523, %ax
        int     $0x21
        movw    $on_critical_error, %dx
        movw    $0x2524, %ax
        int     $0x21
        popw    %ds
        popl    %ebx
        retl

        .globl RestoreBreakHandlers
RestoreBreakHandlers:
        cmpw    $0, %cs:old_int1b+2     // not installed yet: nothing to put back
        je      1f
        pushw   %ds
        movw    %cs:old_int1b, %dx
        movw    %cs:old_int1b+2, %ds
        movw    $0x251B, %ax
        int     $0x21
        movw    %cs:old_int23, %dx
        movw    %cs:old_int23+2, %ds
        movw    $0x2523, %ax
        int     $0x21
        popw    %ds
1:      retl

        .globl BreakSeen
BreakSeen:
        movzbl  %cs:break_seen, %eax
        retl

        .globl ClearBreak
ClearBreak:
        movb    $0, %cs:break_seen
        retl

        .globl ExitToDos
ExitToDos:
        calll   RestoreBreakHandlers
        movb    4(%esp), %al
        movb    $0x4C, %ah
        int     $0x21

// void* memcpy(void* to, const void* from, size_t count), and memmove, which the compiler may
// ask for too: it copies backwards when the ranges overlap that way.
        .globl memcpy
        .globl memmove
memmove:
memcpy:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        cmpl    %esi, %edi
        jbe     1f
        leal    -1(%esi,%ecx), %esi
        leal    -1(%edi,%ecx), %edi
        std
        addr32 rep movsb
        cld
        jmp     2f
1:      addr32 rep movsb
2:      popl    %edi
        popl    %esi
        retl

// void* memset(void* to, int value, size_t count)
        .globl memset
memset:
        pushl   %edi
        movl    8(%esp), %edi
        movb    12(%esp), %al
        movl    16(%esp), %ecx
        addr32 rep stosb
        movl    8(%esp), %eax
        popl    %edi
        retl

        .section .note.GNU-stack, "", @progbits
