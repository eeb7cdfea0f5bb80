/* Section layout of the Windows stub. Every section costs its header and the
   padding up to the next 512-byte file boundary, so the image keeps few:
   code together with its read-only data, the import tables (the loader
   makes the import address table writable while it binds it) and the
   resources, and the zero-initialised data, which takes no file space and
   comes first; then the base relocations, which finish-stub.py moves to the
   end of the code section. The section last in the file and in memory can
   grow with zeros to where the configuration block goes. The
   linker points the resource directory only at a section named .rsrc, so
   finish-stub.py enters it from the symbols below (read from the map). */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .data __image_base__ + __section_alignment__ :
  {
    *(.data)
    *(SORT(.data$*))
    *(.bss)
    *(COMMON)
  }
  .text BLOCK(__section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    __rdata_start__ = ABSOLUTE(.) - __image_base__;
    *(.rdata)
    *(SORT(.rdata$*))
    . = ALIGN(4);
    /* finish-stub.py enters the import directories from these symbols.
       They must not be named after the sections (".idata$5" and so on),
       where the linker would look for them itself: as absolute symbols of
       those names they would stand for every reference to the sections,
       and the linker makes no base relocation for a reference to an
       absolute symbol, so the import jumps would not move with the image. */
    __import_start__ = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    __import_end__ = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    __iat_start__ = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    __iat_end__ = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    . = ALIGN(4);
    __rsrc_start__ = ABSOLUTE(.) - __image_base__;
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
    __rsrc_end__ = ABSOLUTE(.) - __image_base__;
    /* The load configuration (IMAGE_LOAD_CONFIG_DIRECTORY32 up to
       SEHandlerCount), for its DependentLoadFlags: the DLLs the image
       imports, and those they load in turn, come from System32 only. */
    . = ALIGN(4);
    __load_config_start__ = ABSOLUTE(.) - __image_base__;
    LONG (72);
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    SHORT (0); SHORT (0x800);
    LONG (0); LONG (0); LONG (0); LONG (0);
    __load_config_end__ = ABSOLUTE(.) - __image_base__;
  }
  /* The base relocations, which the linker makes once the sections above
     are laid out: behind them, so that their size moves nothing, and in a
     section of their own, which finish-stub.py folds into .text. */
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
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
