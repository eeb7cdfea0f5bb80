/* Section layout of the Windows stub. Every section costs its header and the
   padding up to the next 512-byte file boundary, so the image keeps two:
   code together with its read-only data, the import tables (the loader
   makes the import address table writable while it binds it) and the
   resources, and the zero-initialised data, which takes no file space. The
   linker points the resource directory only at a section named .rsrc, so
   finish-stub.sh enters it from the symbols below (read from the map). */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    . = ALIGN(4);
    /* The linker finds the import directory through these names. */
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(4);
    __rsrc_start__ = ABSOLUTE(.) - __image_base__;
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
    __rsrc_end__ = ABSOLUTE(.) - __image_base__;
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(SORT(.data$*))
    *(.bss)
    *(COMMON)
  }
  /DISCARD/ :
  {
    *(.debug*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.eh_frame*)
    *(.pdata*)
    *(.edata)
    *(.CRT*)
    *(.tls*)
    *(.ctors*)
    *(.dtors*)
  }
}
