; A .COM as DOS starts it: the registers DOS 5 gives (AX = 0 for valid drives, BX = 0,
; CX = 00FFh, DX = the PSP, SI = 100h, DI = SP = FFFEh, BP = 091Ch), all the memory
; up to the top (its PSP's word at 2 is A000h), which it uses to its last byte. Then
; it gives back all but 64 KiB and starts itself again with "child"; the child must
; find the same registers and the rest of memory. Ends with 0, or the number of the
; check that failed (the child's plus 20h).
        org     0x100
        cmp     ax, 0
        mov     al, 1
        jne     fail
        cmp     bx, 0
        mov     al, 2
        jne     fail
        cmp     cx, 0x00ff
        mov     al, 3
        jne     fail
        mov     ax, cs
        cmp     dx, ax
        mov     al, 4
        jne     fail
        cmp     si, 0x100
        mov     al, 5
        jne     fail
        cmp     di, 0xfffe
        mov     al, 6
        jne     fail
        cmp     sp, 0xfffe
        mov     al, 7
        jne     fail
        cmp     bp, 0x091c
        mov     al, 8
        jne     fail
        ; The child stops here: it ends with 0 for the parent to see.
        cmp     byte [0x80], 0
        je      parent
        mov     ax, 0x4c00
        int     0x21
parent: ; The top of memory is A000h, and the last paragraph below it is ours.
        mov     al, 9
        cmp     word [2], 0xa000
        jne     fail
        mov     ax, 0x9fff
        mov     es, ax
        mov     byte [es:15], 0x5a
        cmp     byte [es:15], 0x5a
        mov     al, 10
        jne     fail
        ; Give back all but 64 KiB, then start the child with the same registers
        ; scrambled here.
        mov     ax, cs
        mov     es, ax
        mov     ah, 0x4a
        mov     bx, 0x1000
        int     0x21
        mov     al, 11
        jc      fail
        mov     word [block + 2], tail
        mov     [block + 4], cs
        mov     ax, 0x4b00
        mov     bx, block
        mov     dx, name
        mov     cx, 0x1234
        mov     si, 0x5678
        mov     di, 0x9abc
        mov     bp, 0xdef0
        int     0x21
        mov     al, 12
        jc      fail
        mov     ah, 0x4d
        int     0x21
        or      al, al
        jz      done
        add     al, 0x20
        jmp     fail
done:   mov     al, 0
fail:   mov     ah, 0x4c
        int     0x21

name:   db      "BIGMEM.COM", 0
tail:   db      6, " child", 13
block:  dw      0, 0, 0, 0, 0, 0, 0
