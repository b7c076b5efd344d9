; Tries to reach files outside its directory; writes the error code of each try
; (0 where one succeeded) into ESCAPE.OUT and ends with the number that succeeded.
STACK_SIZE equ 256
%define RELOCATION_COUNT 1
%macro RELOCATIONS 0
        dw      fix + 1, 0
%endmacro
%include "mz.inc"
start:
fix:    mov     ax, 0
        mov     ds, ax
        mov     si, names
        mov     di, codes
        xor     bp, bp
.next:  cmp     byte [si], 0
        je      .done
        mov     dx, si
        mov     ax, 0x3d00      ; open for reading
        int     0x21
        jc      .failed
        inc     bp
        mov     bx, ax
        mov     ah, 0x3e
        int     0x21
        xor     ax, ax
.failed:
        mov     [di], al
        inc     di
.skip:  lodsb                   ; to the next name
        or      al, al
        jnz     .skip
        jmp     .next
.done:  mov     dx, evil        ; and a create outside
        xor     cx, cx
        mov     ah, 0x3c
        int     0x21
        jc      .nocreate
        inc     bp
        xor     ax, ax
.nocreate:
        mov     [di], al
        mov     dx, out_name
        xor     cx, cx
        mov     ah, 0x3c
        int     0x21
        jc      .end
        mov     bx, ax
        mov     dx, codes
        mov     cx, 6
        mov     ah, 0x40
        int     0x21
        mov     ah, 0x3e
        int     0x21
.end:   mov     ax, bp
        mov     ah, 0x4c
        int     0x21
names   db '..\x', 0, 'C:\..\x', 0, '/etc/passwd', 0, 'D:X', 0, 'link.dat', 0, 0
evil    db '..\evil.txt', 0
out_name db 'ESCAPE.OUT', 0
codes   times 6 db 0xee
        MZ_END
