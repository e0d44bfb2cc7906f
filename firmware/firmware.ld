/* A flat 64 KiB ROM at the top of the 4 GiB space: code and read-only data run
   in place from the ROM; writable data, zero-initialised data and the stack
   live in RAM from 1 MiB up, below the parameter block at 0x00200000. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(reset_vector)

MEMORY
{
    ram (rwx) : ORIGIN = 0x00100000, LENGTH = 0x00080000
    rom (rx)  : ORIGIN = 0xFFFF0000, LENGTH = 0x00010000
}

STACK_SIZE = 0x10000;

SECTIONS
{
    .text : {
        *(.text.start)
        *(.text .text.*)
    } > rom

    .rodata : {
        *(.rodata .rodata.*)
    } > rom

    .data : {
        __data_start = .;
        *(.data .data.*)
        __data_end = .;
    } > ram AT > rom
    __data_load = LOADADDR(.data);
    __data_size = __data_end - __data_start;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    } > ram AT > ram
    __bss_size = __bss_end - __bss_start;

    .stack (NOLOAD) : ALIGN(16) {
        . += STACK_SIZE;
        __stack_top = .;
    } > ram AT > ram

    /* Real-mode code: reached with CS base 0xFFFF0000, so it must lie in the
       top 64 KiB; keep it next to the reset vector. */
    .boot16 0xFFFFFF80 : {
        *(.boot16)
    } > rom

    .resetvector 0xFFFFFFF0 : {
        KEEP(*(.resetvector))
        . = 0x10;
    } > rom

    /DISCARD/ : {
        *(.comment)
        *(.note .note.*)
        *(.eh_frame .eh_frame_hdr)
        *(.init_array .fini_array .ctors .dtors)
    }
}
