; Hooks INT 9 and counts the make codes it reads at port 60h (chaining to the BIOS),
; reads two keys through INT 16h, and ends with the count as its exit code.
        org     0x100
        mov     ax, 0x3509
        int     0x21
        mov     [old9], bx
        mov     [old9 + 2], es
        mov     dx, hook
        mov     ax, 0x2509
        int     0x21
        xor     ah, ah
        int     0x16
        xor     ah, ah
        int     0x16
        ; a tick more, so the second key's codes have come
        mov     ax, 0x40
        mov     es, ax
        mov     bx, [es:0x6c]
.tick:  sti
        hlt
        cmp     bx, [es:0x6c]
        je      .tick
        push    ds
        lds     dx, [old9]
        mov     ax, 0x2509
        int     0x21
        pop     ds
        mov     al, [makes]
        mov     ah, 0x4c
        int     0x21
hook:   push    ax
        in      al, 0x60
        test    al, 0x80
        jnz     .chain
        inc     byte [cs:makes]
.chain: pop     ax
        jmp     far [cs:old9]
old9    dd      0
makes   db      0
