; A program that never ends: a loop with interrupts off.
STACK_SIZE equ 256
%define RELOCATION_COUNT 0
%macro RELOCATIONS 0
%endmacro
%include "mz.inc"
start:  cli
.again: jmp     .again
        MZ_END
