/* An MZ program in two segments: the code at CS:0, and the data, the stack
   and the heap at DS:0 = SS:0, which the start-up takes from SS. Both are
   linked at 0; the file holds the 32-byte header, the code, then the data.
   The header needs no relocations: DOS adds the load segment to CS and SS.
   Link with --no-check-sections (the segments share addresses) and copy out
   with objcopy -O binary. */

ENTRY(_start)

STACK_BYTES = 8192;
/* The least heap the program starts with; the header asks DOS for it. */
MIN_HEAP_BYTES = 16384;

SECTIONS
{
  .mz 0 : AT(0)
  {
    SHORT(0x5A4D)                              /* "MZ" */
    SHORT(__image_bytes % 512)                 /* bytes in the last page */
    SHORT((__image_bytes + 511) / 512)         /* pages of 512 bytes */
    SHORT(0)                                   /* relocations */
    SHORT(2)                                   /* header paragraphs */
    SHORT(__min_paragraphs)                    /* needed beyond the image */
    SHORT(0xFFFF)                              /* wanted: all; the start-up shrinks it */
    SHORT(__code_bytes / 16)                   /* SS, from the load segment */
    SHORT(__stack_top)                         /* SP */
    SHORT(0)                                   /* checksum */
    SHORT(_start)                              /* IP */
    SHORT(0)                                   /* CS, from the load segment */
    SHORT(0x1C)                                /* relocation table */
    SHORT(0)                                   /* overlay */
    . = 32;
  }

  .text 0 : AT(32)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_bytes = SIZEOF(.text);

  .data 0 : AT(32 + __code_bytes)
  {
    /* DS:0 holds no object: a pointer to one there would be the null
       pointer, which the C++ library takes for none (a string appended from
       it gets no bytes). */
    SHORT(0)
    *(.rodata .rodata.*)
    *(.data.rel.ro .data.rel.ro.*)
    *(.gcc_except_table .gcc_except_table.*)
    *(.data .data.*)
    . = ALIGN(16);
  }
  __data_file_bytes = SIZEOF(.data);

  .bss (NOLOAD) : ALIGN(16)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  /* The stack lies below the heap, so that a heap shrunk for a child keeps it. */
  __stack_bottom = __bss_end;
  __stack_top = __stack_bottom + STACK_BYTES;
  __heap_start = __stack_top;

  __image_bytes = 32 + __code_bytes + __data_file_bytes;
  __min_paragraphs = (__heap_start + MIN_HEAP_BYTES - __data_file_bytes + 15) / 16;

  /* Each segment is 64 KiB; a build that outgrows one must not link. */
  ASSERT(__code_bytes <= 0x10000, "MERIDOX.EXE: the code is larger than its 64 KiB segment")
  ASSERT(__heap_start + MIN_HEAP_BYTES <= 0x10000,
         "MERIDOX.EXE: data, stack and the least heap are larger than their 64 KiB segment")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.init_array*) *(.fini_array*) *(.ctors*) *(.dtors*) }
}
