; A DOS child for the sampler: ends with code 42.
        org     0x100
        mov     ax, 0x4c2a
        int     0x21
