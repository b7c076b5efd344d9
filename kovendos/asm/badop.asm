; A program that runs an instruction no CPU of its time has.
STACK_SIZE equ 256
%define RELOCATION_COUNT 0
%macro RELOCATIONS 0
%endmacro
%include "mz.inc"
start:  nop
        nop
        db      0x0f, 0xff
        mov     ax, 0x4c00
        int     0x21
        MZ_END
