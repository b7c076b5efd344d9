; Loops that must run pass by pass, 60000 passes each: one changes memory, one a
; segment register, one writes a port, one rewrites its own code.
        org     0x100
        mov     cx, 60000
.a:     inc     byte [scratch]
        loop    .a
        push    es
        mov     cx, 60000
.b:     mov     bx, es
        inc     bx
        mov     es, bx
        loop    .b
        pop     es
        mov     cx, 60000
.c:     out     0x80, al
        loop    .c
        mov     cx, 60000
.d:     mov     al, 0
own_immediate equ $ - 1
        inc     byte [own_immediate]
        loop    .d
        mov     ax, 0x4c00
        int     0x21
scratch db      0
