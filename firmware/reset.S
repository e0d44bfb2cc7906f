// Reset vector and entry into 32-bit flat protected mode.
//
// The processor starts in real mode at 0xFFFFFFF0 with CS base 0xFFFF0000, so
// everything up to the far jump is 16-bit code addressed relative to that
// base and must sit in the top 64 KiB of the ROM. After the jump: flat 4 GiB
// code and data segments, a stack in RAM, the writable data copied from the
// ROM and the zero-initialised data cleared, then FirmwareMain.

#define CODE_SELECTOR 0x08
#define DATA_SELECTOR 0x10
#define FAST_A20_PORT 0x92
#define FAST_A20_ENABLE 0x02
#define FAST_A20_RESET 0x01
#define CR0_PE 0x01

    .section .boot16, "ax"
    .code16
    .globl boot16
boot16:
    cli
    cld
    // Fast A20 gate on, without touching the reset bit.
    inb $FAST_A20_PORT, %al
    orb $FAST_A20_ENABLE, %al
    andb $~FAST_A20_RESET, %al
    outb %al, $FAST_A20_PORT
    // The 16-bit offset of the descriptor is the low half of its address,
    // which is its offset from CS base 0xFFFF0000. The 32-bit operand size
    // loads the full 32-bit table base.
    lgdtl %cs:gdt_descriptor
    movl %cr0, %eax
    orl $CR0_PE, %eax
    movl %eax, %cr0
    ljmpl $CODE_SELECTOR, $protected32

    .balign 8
gdt:
    .quad 0                     // null descriptor
    .quad 0x00CF9A000000FFFF    // 0x08: code, base 0, limit 4 GiB, 32-bit, execute/read
    .quad 0x00CF92000000FFFF    // 0x10: data, base 0, limit 4 GiB, 32-bit, read/write
gdt_end:
gdt_descriptor:
    .word gdt_end - gdt - 1
    .long gdt

    .section .text.start, "ax"
    .code32
protected32:
    movw $DATA_SELECTOR, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw %ax, %fs
    movw %ax, %gs
    movl $__stack_top, %esp
    // Writable data: copied from its load address in the ROM to RAM.
    movl $__data_load, %esi
    movl $__data_start, %edi
    movl $__data_size, %ecx
    rep movsb
    // Zero-initialised data.
    movl $__bss_start, %edi
    movl $__bss_size, %ecx
    xorl %eax, %eax
    rep stosb
    call FirmwareMain
    // FirmwareMain does not return; should it, stop here.
1:  cli
    hlt
    jmp 1b

    .section .resetvector, "ax"
    .code16
    .globl reset_vector
reset_vector:
    jmp boot16

    .section .note.GNU-stack, "", @progbits
