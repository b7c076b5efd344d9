; What the start-up code of a program of the time probes: the CPU class by the flag
; bits it keeps (an 8086 sets bits 12-15 always, a 286 in real mode clears them, a
; 386 keeps 12-14, a 486 keeps AC, bit 18), a V86-mode trick that a 386 in real mode
; ignores (POPFD with VM, bit 17, set), and the disk BIOS (INT 13h) for a hard disk.
; Prints the class ("8086", "286", "386" or "486") and ends with 2 to 4 for 286 to
; 486 (0 for an 8086), or with 80h and the number of a disk answer that was wrong.
        org     0x100
        cpu     386
        ; 8086: bits 12-15 cannot be cleared.
        pushf
        pop     ax
        and     ax, 0x0fff
        push    ax
        popf
        pushf
        pop     ax
        and     ax, 0xf000
        cmp     ax, 0xf000
        mov     dx, is8086
        mov     bl, 0
        je      .report
        ; 286: bits 12-14 cannot be set in real mode.
        mov     ax, 0xf000
        push    ax
        popf
        pushf
        pop     ax
        test    ax, 0x7000
        mov     dx, is286
        mov     bl, 2
        jz      .report
        ; 486: AC can be toggled.
        pushfd
        pop     eax
        mov     ecx, eax
        xor     eax, 0x40000
        push    eax
        popfd
        pushfd
        pop     eax
        xor     eax, ecx
        mov     dx, is386
        mov     bl, 3
        jz      .v86
        mov     dx, is486
        mov     bl, 4
.v86:   ; VM cannot be set by POPFD: still real mode afterwards.
        pushfd
        pop     eax
        or      eax, 0x20000
        push    eax
        popfd
        pushfd
        pop     eax
        test    eax, 0x20000
        jz      .report
        mov     bl, 0x8f
.report:
        mov     ah, 0x09
        int     0x21
        ; The disk BIOS: no drive 80h below DOS. Reset: carry and 80h; parameters and
        ; type: carry and 01h.
        mov     bh, 0x81
        mov     ah, 0x00
        mov     dl, 0x80
        int     0x13
        jnc     .wrong
        cmp     ah, 0x80
        jne     .wrong
        inc     bh
        mov     ah, 0x08
        mov     dl, 0x80
        int     0x13
        jnc     .wrong
        cmp     ah, 0x01
        jne     .wrong
        inc     bh
        mov     ah, 0x15
        mov     dl, 0x80
        int     0x13
        jnc     .wrong
        mov     ah, 0x4c
        mov     al, bl
        int     0x21
.wrong: mov     ah, 0x4c
        mov     al, bh
        int     0x21

is8086: db      "8086", 13, 10, "$"
is286:  db      "286", 13, 10, "$"
is386:  db      "386", 13, 10, "$"
is486:  db      "486", 13, 10, "$"
