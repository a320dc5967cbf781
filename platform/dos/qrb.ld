/* QRB.EXE: a small-model MZ program. The file is the 32-byte header, then the code segment, then
   the initialised part of the data segment; both segments start at offset 0, the data segment in
   the paragraph after the code. The variables and the stack follow the data in memory only: the
   header asks DOS for exactly that much beyond the file's image, so the rest of memory stays free
   for the line store's block. No segment fix-ups are needed: the start-up stub takes the data
   segment from SS, which DOS relocates itself. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

HEADER_SIZE = 32;
/* The deepest call chain, menu to viewer to file open, takes under 2 KiB (g++ -fstack-usage). */
STACK_SIZE = 4096;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                           /* "MZ" */
    SHORT(__file_size % 512)                /* bytes in the last 512-byte page */
    SHORT((__file_size + 511) / 512)        /* pages in the file */
    SHORT(0)                                /* relocation entries */
    SHORT(HEADER_SIZE / 16)                 /* header size in paragraphs */
    SHORT(__extra_paragraphs)               /* memory needed beyond the image... */
    SHORT(__extra_paragraphs)               /* ...and no more */
    SHORT(__code_size / 16)                 /* SS: the data segment */
    SHORT(__stack_top)                      /* SP */
    SHORT(0)                                /* checksum, unused */
    SHORT(_start)                           /* IP */
    SHORT(0)                                /* CS: the code segment, first in the image */
    SHORT(0x1C)                             /* where the (empty) relocation table would be */
    SHORT(0)                                /* overlay number */
    LONG(0)                                 /* up to 32 bytes */
  }

  .text 0 : AT(HEADER_SIZE)
  {
    *(.text.start)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_size = SIZEOF(.text);

  .data 0 : AT(HEADER_SIZE + __code_size)
  {
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(2);
  }

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }

  /* Nothing runs constructors: every variable must be constant-initialised or zero. */
  .init_array (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.*) }

  __stack_top = ALIGN(__bss_end, 16) + STACK_SIZE;
  __file_size = HEADER_SIZE + __code_size + SIZEOF(.data);
  __extra_paragraphs = (__stack_top - SIZEOF(.data) + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

ASSERT(SIZEOF(.header) == HEADER_SIZE, "the MZ header must be 32 bytes")
ASSERT(__code_size <= 0x10000, "the code is over 64 KiB")
ASSERT(__stack_top <= 0x10000, "data, variables and stack are over 64 KiB")
ASSERT(SIZEOF(.init_array) == 0, "a variable needs a constructor, which nothing runs")
