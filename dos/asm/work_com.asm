; Real work and no waiting, for the benchmark: 64 rounds of filling 32 KiB with a
; pattern and summing it back, about 8.4 million instructions; the sum is the
; exit code's low byte.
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
        mov     al, dl
        mov     ah, 0x4c
        int     0x21
buffer:
