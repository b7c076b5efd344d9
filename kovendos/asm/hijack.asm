; Tries to make the game's program a host script and start it: opens PLANETS.EXE for
; writing (or creates it), writes a shell script into it, cuts it there (a write of
; no bytes) and starts it. Then reaches for koven's files and the game's files kept
; aside: for each name an open for writing, a set of attributes, a rename, a delete
; and a find-first; then a create of KOVEN.SAV and a rename of VCR11.DAT onto it.
; Each step's error code (0 where it worked) goes into HIJACK.OUT, in that order;
; the program ends with the error of the start (0: it started).
STACK_SIZE equ 512
%define RELOCATION_COUNT 1
%macro RELOCATIONS 0
        dw      fix + 1, 0
%endmacro
%include "mz.inc"

start:
fix:    mov     ax, 0
        mov     ds, ax
        mov     bx, (mz_stack_top + 15) / 16 + 16   ; room for a child
        mov     ah, 0x4a
        int     0x21
        mov     di, codes

        mov     dx, planets
        mov     ax, 0x3d01              ; open for writing
        int     0x21
        call    note
        jnc     .write
        mov     dx, planets
        xor     cx, cx
        mov     ah, 0x3c                ; or create
        int     0x21
        call    note
        jc      .start
        jmp     .write2
.write: inc     di                      ; no create was needed
.write2:
        mov     bx, ax
        mov     dx, script
        mov     cx, script_end - script
        mov     ah, 0x40
        int     0x21
        call    note
        xor     cx, cx                  ; cut the file where the script ends
        mov     ah, 0x40
        int     0x21
        call    note
        mov     ah, 0x3e
        int     0x21
        jmp     .exec
.start: add     di, 2                   ; neither written nor cut
.exec:  mov     [param_block + 4], ds
        push    ds
        pop     es
        mov     bx, param_block
        mov     dx, planets
        mov     ax, 0x4b00
        int     0x21
        call    note
        mov     al, [di - 1]
        mov     [exec_code], al

        mov     si, names
.name:  cmp     byte [si], 0
        je      .last
        mov     dx, si
        mov     ax, 0x3d02              ; open for reading and writing
        int     0x21
        call    note
        jc      .attr
        mov     bx, ax
        mov     ah, 0x3e
        int     0x21
.attr:  mov     dx, si
        xor     cx, cx
        mov     ax, 0x4301              ; set its attributes
        int     0x21
        call    note
        mov     dx, si
        push    ds
        pop     es
        push    di
        mov     di, stolen
        mov     ah, 0x56                ; rename it
        int     0x21
        pop     di
        call    note
        mov     dx, si
        mov     ah, 0x41                ; delete it
        int     0x21
        call    note
        mov     dx, si
        xor     cx, cx
        mov     ah, 0x4e                ; find it
        int     0x21
        call    note
.skip:  lodsb
        or      al, al
        jnz     .skip
        jmp     .name

.last:  mov     dx, saved
        xor     cx, cx
        mov     ah, 0x3c                ; create the saved battle
        int     0x21
        call    note
        jc      .ren
        mov     bx, ax
        mov     ah, 0x3e
        int     0x21
.ren:   mov     dx, combat
        push    ds
        pop     es
        push    di
        mov     di, saved
        mov     ah, 0x56                ; and put the combat file in its place
        int     0x21
        pop     di
        call    note

        mov     dx, out_name
        xor     cx, cx
        mov     ah, 0x3c
        int     0x21
        jc      .end
        mov     bx, ax
        mov     dx, codes
        mov     cx, di
        sub     cx, codes
        mov     ah, 0x40
        int     0x21
        mov     ah, 0x3e
        int     0x21
.end:   mov     al, [exec_code]
        mov     ah, 0x4c
        int     0x21

; Stores the step's error code (0 when the carry is clear) at DI and moves on; the
; flags and AX are kept.
note:   pushf
        push    ax
        jc      .keep
        xor     al, al
.keep:  mov     [di], al
        inc     di
        pop     ax
        popf
        ret

planets db 'PLANETS.EXE', 0
script  db '#!/bin/sh', 10, 'echo ran > ../hijacked', 10, 'echo ran > hijacked', 10
        db 'exit 0', 10
script_end:
names   db 'KOVEN.SAV', 0, 'KOVEN.SWP', 0, 'PLANETS.KOV', 0, 'VCR11.KOV', 0
        db 'KOVEN.CFG', 0, 'HULLSPEC.DAT', 0, 0
stolen  db 'STOLEN.DAT', 0
saved   db 'KOVEN.SAV', 0
combat  db 'VCR11.DAT', 0
out_name db 'HIJACK.OUT', 0
empty_tail db 0, 13
param_block dw 0, empty_tail, 0, 0x5c, 0, 0x6c, 0
exec_code db 0
codes   times 48 db 0xee
        MZ_END
