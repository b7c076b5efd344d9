; Breaks the memory chain: its own block's size made to lead back to the block itself,
; or round past FFFFh (the argument's first character: 'S' self, 'W' wrap). Then an
; allocation, a resize and the end, each of which walks the chain. It ends with 7
; when both calls answered error 7, with 1 when one did not.
STACK_SIZE equ 256
%define RELOCATION_COUNT 1
%macro RELOCATIONS 0
        dw      fix + 1, 0
%endmacro
%include "mz.inc"
start:
fix:    mov     ax, 0
        mov     ds, ax
        mov     [psp], es
        mov     al, [es:0x82]           ; the tail's first character after the space
        mov     bx, 0xffff              ; seg + 1 + FFFFh is the block itself
        cmp     al, 'W'
        jne     .break
        mov     bx, 0xfff0              ; far past FFFFh: wraps round below it
.break: mov     ax, es
        dec     ax
        mov     es, ax
        mov     [es:3], bx
        mov     byte [es:0], 'M'
        mov     bx, 1
        mov     ah, 0x48
        int     0x21
        jnc     .bad
        cmp     ax, 7
        jne     .bad
        mov     es, [psp]
        mov     bx, 0x20
        mov     ah, 0x4a
        int     0x21
        jnc     .bad
        cmp     ax, 7
        jne     .bad
        mov     ax, 0x4c07
        int     0x21
.bad:   mov     ax, 0x4c01
        int     0x21
psp     dw      0
        MZ_END
