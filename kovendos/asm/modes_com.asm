; Sets the video mode its command line names (two hex digits) and draws a known
; picture: it writes the first bytes of the mode's memory itself (text: an M, yellow
; on blue, reverse video in mode 07h; CGA: the first two pixel rows' first byte all ones; EGA/VGA planes: the
; first 8 pixels colour 15; 13h: the first 8 pixels colour 15), and in graphics the
; BIOS's pixel call draws a 16 x 16 square of colour 1 at (16, 16). Then it waits
; for a key and ends with the mode that INT 10h 0Fh gives as its exit code.
        org     0x100
        mov     si, 0x81
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        call    nibble
        mov     bl, al
        lodsb
        call    nibble
        shl     bl, 4
        or      bl, al
        mov     [mode], bl
        mov     ah, 0x00
        mov     al, bl
        int     0x10
        mov     ah, 0x0f
        int     0x10
        mov     [mode], al
        cmp     al, 0x07
        je      .mono
        cmp     al, 0x03
        jbe     .text
        cmp     al, 0x06
        jbe     .cga
        cmp     al, 0x13
        je      .chained
        mov     ax, 0xa000              ; planes: Map Mask 0Fh, a plain write
        mov     es, ax
        mov     byte [es:0], 0xff
        jmp     .square
.chained:
        mov     ax, 0xa000
        mov     es, ax
        xor     di, di
        mov     al, 15
        mov     cx, 8
        rep     stosb
        jmp     .square
.cga:   mov     ax, 0xb800
        mov     es, ax
        mov     byte [es:0], 0xff
        mov     byte [es:0x2000], 0xff
        jmp     .square
.mono:  mov     ax, 0xb000              ; monochrome: reverse video
        mov     es, ax
        mov     word [es:0], 0x704d
        jmp     .wait
.text:  mov     ax, 0xb800
        mov     es, ax
        mov     word [es:0], 0x1e4d
        jmp     .wait
.square:
        mov     dx, 16
.row:   mov     cx, 16
.pixel: mov     ax, 0x0c01
        xor     bh, bh
        int     0x10
        inc     cx
        cmp     cx, 32
        jb      .pixel
        inc     dx
        cmp     dx, 32
        jb      .row
.wait:  mov     ah, 0x00
        int     0x16
        mov     ax, 0x0003
        int     0x10
        mov     ah, 0x4c
        mov     al, [mode]
        int     0x21

; AL, a hex digit, as its value.
nibble: cmp     al, 'a'
        jb      .upper
        sub     al, 0x20
.upper: cmp     al, 'A'
        jb      .digit
        sub     al, 'A' - 10
        ret
.digit: sub     al, '0'
        ret

mode:   db      0
