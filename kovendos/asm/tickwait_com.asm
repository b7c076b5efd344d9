; Waits 100 ticks the usual way: re-reading the tick count until it changes.
        org     0x100
        mov     ax, 0x40
        mov     es, ax
        mov     cx, 100
.tick:  mov     bx, [es:0x6c]
.same:  cmp     bx, [es:0x6c]
        je      .same
        loop    .tick
        mov     ax, 0x4c00
        int     0x21
