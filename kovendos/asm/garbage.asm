; Writes garbage over the whole text screen and the BIOS data area (keyboard
; pointers, tick count and all), then ends.
STACK_SIZE equ 256
%define RELOCATION_COUNT 0
%macro RELOCATIONS 0
%endmacro
%include "mz.inc"
start:  mov     ax, 0xb800
        mov     es, ax
        xor     di, di
        mov     cx, 0x4000
        mov     ax, 0x1234
.text:  stosw
        imul    ax, ax, 25173
        add     ax, 13849
        loop    .text
        mov     bx, 0x0040
        mov     es, bx
        xor     di, di
        mov     cx, 128
.bda:   stosw
        imul    ax, ax, 25173
        add     ax, 13849
        loop    .bda
        mov     ax, 0x4c00
        int     0x21
        MZ_END
