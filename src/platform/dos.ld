/* Tiny model: one 64 KiB segment, CS = DS = SS = the program segment prefix, image at 100h.
   The 1,024-byte stack lies directly above the data. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  /* Routines marked cold (.text.unlikely, as the compiler names them) come after the others, so
     that code run only when something went wrong does not move the hot code around. No other
     section's name begins with "un". */
  .text : {
    KEEP(*(.text.start))
    /* A program's hottest routines (.text.hot, by their section attribute) next: in the image's
       first page, which the loader starts at a 4 KiB page of memory. */
    *(.text.hot)
    *(.text .text.[!u]* .text.u[!n]*)
    *(.text.unlikely .text.unlikely.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.* .data.rel.ro*) }
  __image_end = .;
  /* .bss starts and ends on a 4-byte boundary: the start-up code clears it a double word at a
     time. */
  .bss (NOLOAD) : {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __bss_dwords = (__bss_end - __bss_start) / 4;
  . = ALIGN(16);
  __stack_bottom = .;
  . += 1024;
  __stack_top = .;

  .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.*)) }
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not allowed in DOS programs")
  ASSERT(__stack_top <= 0xFFF0, "the program does not fit its 64 KiB segment")

  /DISCARD/ : { *(.eh_frame*) *(.note*) *(.comment) *(.got*) *(.igot*) *(.rel*) }
}
