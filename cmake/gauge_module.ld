/* Section layout of a gauge module (GNU ld, i386pe). Only what a module needs: code, its
   read-only texts, the export directory, its records (zero-filled ones included, so they
   need no section of their own), the resources and the relocations. The default
   script would add an import directory (an empty one when nothing is imported), constructor
   lists and unwind tables, none of which a module without a runtime has any use for. */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
  }
  .rdata BLOCK(__section_alignment__) :
  {
    *(.rdata) *(SORT(.rdata$*)) *(.rodata) *(.rodata.*)
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data) *(SORT(.data$*)) *(.data.*)
    *(.bss) *(.bss.*) *(COMMON)
  }
  /* ld fills in the export directory only for a section of this name. */
  .edata BLOCK(__section_alignment__) :
  {
    *(.edata)
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    *(.rsrc) *(SORT(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.idata*) *(.eh_frame*) *(.pdata*) *(.xdata*) *(.ctors*) *(.dtors*) *(.CRT*) *(.tls*)
    *(.comment) *(.note*) *(.drectve) *(.debug*) *(.gnu.lto_*)
  }
}
