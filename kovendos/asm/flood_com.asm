; A .COM program that floods the console: 2000 lines through three DOS services.
        org     0x100
        mov     cx, 2000
.line:  push    cx
        mov     dx, text
        mov     ah, 0x09
        int     0x21
        mov     bx, 1
        mov     cx, text_end - text - 1
        mov     dx, text
        mov     ah, 0x40
        int     0x21
        mov     dl, 13
        mov     ah, 0x02
        int     0x21
        mov     dl, 10
        mov     ah, 0x02
        int     0x21
        pop     cx
        loop    .line
        mov     ax, 0x4c07
        int     0x21
text    db 'All work and no play makes a flood of text. '
text_end db '$'
