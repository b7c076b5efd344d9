; Real work and no waiting, for the benchmark: 64 rounds of filling 32 KiB with a
; pattern and summing it back, about 8.4 million instructions; the sum stays in DX.
        org     0x100
        mov     bp, 64
.round: mov     di, buffer
        mov     cx, 16384
        mov     ax, bp
.fill:  mov     [di], ax
        add     ax, 0x9e37
        rol     ax, 1
        add     di, 2
        loop    .fill
        mov     si, buffer
        mov     cx, 16384
.sum:   add     dx, [si]
        add     si, 2
        loop    .sum
        dec     bp
        jnz     .round
        mov     ax, 0x4c00
        int     0x21
buffer:
