/* Section layout of a gauge module (GNU ld, i386pe). Only what a module needs: code, its
   records, the export directory, the resources and the relocations. The default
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
  /* The few read-only bytes (the gauge's name, two pointer lists) ride with the records
     rather than take a 512-byte section of their own. */
  .data BLOCK(__section_alignment__) :
  {
    *(.data) *(SORT(.data$*)) *(.data.*)
    *(.rdata) *(SORT(.rdata$*)) *(.rodata) *(.rodata.*)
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
