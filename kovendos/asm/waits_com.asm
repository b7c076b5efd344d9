; Waits in each of the ways programs of the time wait, and prints what it measured:
; a delay loop calibrated on the tick and burnt between frames, a spin on a counter
; its own INT 1Ch handler bumps (redrawing as it spins), polls of INT 1Ah and INT
; 21h 2Ch, retrace waits, and counted loops that end within a tick, timed
; at port 40h and on the tick count.
        org     0x100
        mov     ax, 0x40
        mov     es, ax
        ; --- the calibration: delay passes in one tick, the tick byte changing
        call    calibrate_delay
        mov     [per_tick], ax
        mov     [per_tick + 2], dx
        call    print32

        ; --- three frames, a tick and a half of delay after each
        mov     si, 3
.frame: push    es
        mov     ax, 0xb800
        mov     es, ax
        mov     ax, si
        add     al, '0'
        mov     ah, 0x1f
        mov     [es:2], ax
        pop     es
        mov     ax, [per_tick]
        mov     dx, [per_tick + 2]
        mov     cx, ax
        mov     bx, dx
        shr     bx, 1
        rcr     cx, 1
        add     ax, cx
        adc     dx, bx
        push    es
        push    ds
        pop     es
        mov     di, steady
        mov     bl, [steady]
        call    delay
        pop     es
        call    print32
        dec     si
        jnz     .frame

        ; --- a spin on the counter of our own tick handler, redrawing a cell
        mov     ax, 0x351c
        int     0x21
        mov     [old1c], bx
        mov     [old1c + 2], es
        mov     dx, on_tick
        mov     ax, 0x251c
        int     0x21
        mov     ax, 0xb800
        mov     es, ax
        mov     cx, 5
.tick:  mov     bx, [counter]
.spin:  mov     al, [es:0]
        mov     [es:0], al
        cmp     bx, [counter]
        je      .spin
        loop    .tick
        push    ds
        lds     dx, [old1c]
        mov     ax, 0x251c
        int     0x21
        pop     ds
        mov     ax, [counter]
        call    print16

        ; --- INT 1Ah polled for three ticks
        mov     si, 3
.t1:    mov     ah, 0
        int     0x1a
        mov     bx, dx
.p1:    mov     ah, 0
        int     0x1a
        cmp     dx, bx
        je      .p1
        dec     si
        jnz     .t1
        mov     ax, dx
        sub     ax, bx
        call    print16

        ; --- INT 21h 2Ch polled until the hundredths change, three times
        mov     si, 3
.t2:    mov     ah, 0x2c
        int     0x21
        mov     bl, dl
.p2:    mov     ah, 0x2c
        int     0x21
        cmp     dl, bl
        je      .p2
        dec     si
        jnz     .t2
        xor     ah, ah
        mov     al, dl
        call    print16

        mov     ax, 0x40
        mov     es, ax

        ; --- twenty frames of retrace waits
        mov     dx, 0x3da
        mov     cx, 20
.f:
.in:    in      al, dx
        test    al, 8
        jnz     .in
.out:   in      al, dx
        test    al, 8
        jz      .out
        loop    .f

        ; --- counted loops ending within a tick, timed
        call    pit
        mov     [t0], ax
        mov     ax, [es:0x6c]
        mov     [tick0], ax
        mov     si, 7
.c1:    mov     cx, 50000
.l1:    loop    .l1
        dec     si
        jnz     .c1
        mov     cx, 40000
.l2:    dec     cx
        jnz     .l2
        call    pit
        mov     bx, [t0]
        sub     bx, ax
        mov     ax, bx
        call    print16
        mov     ax, [es:0x6c]
        sub     ax, [tick0]
        mov     word [tick0], 0         ; no trace of the machine's own tick count
        call    print16

        mov     ax, 0x4c00
        int     0x21

%include "delay.inc"

; The timer's count, latched.
pit:    mov     al, 0
        out     0x43, al
        in      al, 0x40
        mov     ah, al
        in      al, 0x40
        xchg    al, ah
        ret

on_tick:
        inc     word [cs:counter]
        jmp     far [cs:old1c]

print16:
        xor     dx, dx
; Prints DX:AX in decimal and a space.
print32:
        push    bx
        push    cx
        push    si
        push    di
        mov     si, ax
        mov     di, dx
        xor     cx, cx
        mov     bx, 10
.div:   mov     ax, di
        xor     dx, dx
        div     bx
        mov     di, ax
        mov     ax, si
        div     bx
        mov     si, ax
        push    dx
        inc     cx
        or      ax, di
        jnz     .div
.out:   pop     dx
        add     dl, '0'
        mov     ah, 2
        int     0x21
        loop    .out
        mov     dl, ' '
        mov     ah, 2
        int     0x21
        pop     di
        pop     si
        pop     cx
        pop     bx
        ret

steady  db      0x5a
per_tick dd     0
old1c   dd      0
counter dw      0
t0      dw      0
tick0   dw      0
