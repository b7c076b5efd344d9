; A tight loop for the benchmark: 400 times 65536 LOOPs, about 26.2 million
; instructions, then the end.
        org     0x100
        mov     dx, 400
.outer: xor     cx, cx
.inner: loop    .inner
        dec     dx
        jnz     .outer
        mov     ax, 0x4c00
        int     0x21
