; Polls INT 1Ah for the tick count to change, 100 times, for the benchmark.
        org     0x100
        mov     si, 100
.tick:  mov     ah, 0
        int     0x1a
        mov     bx, dx
.poll:  mov     ah, 0
        int     0x1a
        cmp     dx, bx
        je      .poll
        dec     si
        jnz     .tick
        mov     ax, 0x4c00
        int     0x21
