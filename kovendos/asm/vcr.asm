; A combat viewer for DOS, ours: it behaves as koven expects of vcr.exe. It reads
; vcrinit.tmp and vcr11.dat, takes the Enter that waits, shows the combat with '['
; at row 11, column 32 while it is up, then the final shield, damage, crew and
; torpedoes or fighters of side 1 from column 27 and of side 2 from column 66 on
; rows 16 to 19 (a destroyed side's damage blank), waits for two Esc and starts
; planets.exe QUIET 1. Its fight is simple arithmetic: each round a side hits with
; its beams and, while it has ammunition, torpedoes or fighters; shields take a hit
; first, then damage and crew.
STACK_SIZE equ 1024
%define RELOCATION_COUNT 1
%macro RELOCATIONS 0
        dw      fix_segment + 1, 0
%endmacro
%include "mz.inc"

SIDE1   equ 12                  ; offsets in the combat record
SIDE2   equ 54
DAMAGE  equ 20
CREW    equ 22
OWNER   equ 26
BEAMS   equ 32
BAYS    equ 34
AMMO    equ 38
TUBES   equ 40
SHIELD1 equ 96
KIND    equ 6
MAX_ROUNDS equ 150
MIN_TICKS  equ 50               ; the marker stays up at least this long

start:
fix_segment:
        mov     ax, 0           ; the loader puts our segment here
        mov     ds, ax
        mov     [psp], es
        mov     ax, 0xb800
        mov     es, ax
        cld
        ; Give back the memory we do not use, so that a child fits.
        push    es
        mov     es, [psp]
        mov     bx, (mz_stack_top + 15) / 16 + 16
        mov     ah, 0x4a
        int     0x21
        pop     es

        mov     ax, 0x0003
        int     0x10
        call    wait_setup

        mov     dx, init_name   ; vcrinit.tmp: present and whole
        mov     cx, 8
        mov     di, init_buf
        call    read_file
        jc      no_combat
        mov     dx, record_name
        mov     cx, 102
        mov     di, count
        call    read_file
        jc      no_combat
        cmp     word [count], 1
        jb      no_combat

        call    draw_frame
        mov     si, press_text
        mov     di, (23 * 80 + 28) * 2
        call    put_text
        xor     ah, ah          ; the Enter koven leaves waiting
        int     0x16
        mov     si, blank_text
        mov     di, (23 * 80 + 28) * 2
        call    put_text

        ; The combat.
        mov     byte [es:(11 * 80 + 32) * 2], '['
        mov     byte [es:(11 * 80 + 48) * 2], ']'
        mov     ah, 0           ; tick count at the start
        int     0x1a
        mov     [start_tick], dx
.round:
        call    fight_round
        call    draw_beams
        call    show_figures
        call    wait_tick
        mov     al, [over]
        or      al, al
        jz      .round
.linger:
        mov     ah, 0
        int     0x1a
        sub     dx, [start_tick]
        cmp     dx, MIN_TICKS
        jae     .result
        call    wait_tick
        jmp     .linger
.result:
        mov     di, (11 * 80 + 32) * 2
        mov     cx, 17
.clear: mov     word [es:di], 0x1720
        add     di, 2
        loop    .clear
        mov     si, over_text
        mov     di, (11 * 80 + 34) * 2
        call    put_text
        call    show_figures
        mov     si, esc_text
        mov     di, (23 * 80 + 28) * 2
        call    put_text
        xor     cx, cx          ; two Esc
.key:   xor     ah, ah
        int     0x16
        cmp     al, 27
        jne     .key
        inc     cx
        cmp     cx, 2
        jb      .key

        ; Back to the host game.
        call    wait_teardown
        mov     [param_block + 4], ds
        push    ds
        pop     es
        mov     bx, param_block
        mov     dx, planets_name
        mov     ax, 0x4b00
        int     0x21
        mov     ax, 0x4c00
        int     0x21

no_combat:
        mov     si, missing_text
        mov     di, (12 * 80 + 18) * 2
        call    put_text
        mov     ah, 0           ; three seconds to read it
        int     0x1a
        mov     [start_tick], dx
.read:  call    wait_tick
        mov     ah, 0
        int     0x1a
        sub     dx, [start_tick]
        cmp     dx, 55
        jb      .read
        call    wait_teardown
        mov     ax, 0x4c01
        int     0x21

; Reads CX bytes of the file named at DX into DI; carry when it cannot.
read_file:
        push    cx
        mov     ax, 0x3d00
        int     0x21
        pop     cx
        jc      .done
        mov     bx, ax
        mov     dx, di
        push    cx
        mov     ah, 0x3f
        int     0x21
        pop     cx
        pushf
        cmp     ax, cx
        jne     .short
        popf
        jmp     .close
.short: popf
        stc
.close: pushf
        mov     ah, 0x3e
        int     0x21
        popf
.done:  ret

; Waits about a tick. As built plainly the CPU idles until the timer interrupt;
; the variants (vcr_*.asm) wait as other programs of the time do, by working.
%ifdef WAIT_DELAY
; A delay loop calibrated at start-up: its passes in one tick.
wait_setup:
        push    es
        mov     ax, 0x40
        mov     es, ax
        call    calibrate_delay
        mov     [per_tick], ax
        mov     [per_tick + 2], dx
        pop     es
        ret
wait_teardown:
        ret
wait_tick:
        push    ax
        push    bx
        push    dx
        push    di
        push    es
        push    ds
        pop     es
        mov     di, steady
        mov     bl, [steady]
        mov     ax, [per_tick]
        mov     dx, [per_tick + 2]
        call    delay
        pop     es
        pop     di
        pop     dx
        pop     bx
        pop     ax
        ret
%include "delay.inc"
steady          db 0x5a
per_tick        dd 0
%elifdef WAIT_SPIN
; A spin on the counter of our own tick handler, redrawing a cell as it spins.
wait_setup:
        push    es
        mov     ax, 0x351c
        int     0x21
        mov     [old1c], bx
        mov     [old1c + 2], es
        pop     es
        mov     dx, on_tick
        mov     ax, 0x251c
        int     0x21
        ret
wait_teardown:
        push    ds
        lds     dx, [old1c]
        mov     ax, 0x251c
        int     0x21
        pop     ds
        ret
wait_tick:
        push    ax
        push    bx
        mov     bx, [ticks_seen]
.spin:  mov     al, [es:0]
        mov     [es:0], al
        cmp     bx, [ticks_seen]
        je      .spin
        pop     bx
        pop     ax
        ret
on_tick:
        inc     word [cs:ticks_seen]
        jmp     far [cs:old1c]
old1c           dd 0
ticks_seen      dw 0
%elifdef WAIT_POLL
; Polls the keyboard and the tick count of INT 1Ah until the count changes.
wait_setup:
wait_teardown:
        ret
wait_tick:
        push    ax
        push    bx
        push    cx
        push    dx
        mov     ah, 0
        int     0x1a
        mov     bx, dx
.poll:  mov     ah, 1
        int     0x16
        mov     ah, 0
        int     0x1a
        cmp     dx, bx
        je      .poll
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret
%elifdef WAIT_RETRACE
; Four frames of the display's vertical retrace.
wait_setup:
wait_teardown:
        ret
wait_tick:
        push    ax
        push    cx
        push    dx
        mov     dx, 0x3da
        mov     cx, 4
.frame:
.in:    in      al, dx
        test    al, 8
        jnz     .in
.out:   in      al, dx
        test    al, 8
        jz      .out
        loop    .frame
        pop     dx
        pop     cx
        pop     ax
        ret
%else
wait_setup:
wait_teardown:
        ret
wait_tick:
        sti
        hlt
        ret
%endif

; One round: side 1 hits side 2, then side 2 hits side 1; the ends of a combat.
fight_round:
        inc     word [rounds]
        mov     bx, record + SIDE1
        mov     bp, record + SIDE2
        mov     si, record + SHIELD1 + 2
        call    hit
        mov     [hurt], ax
        mov     bx, record + SIDE2
        mov     bp, record + SIDE1
        mov     si, record + SHIELD1
        call    hit
        or      [hurt], ax
        ; Destroyed at 100 damage; captured with no crew (a planet never is).
        xor     al, al
        cmp     word [record + SIDE1 + DAMAGE], 100
        jb      .s2
        or      al, 1
.s2:    cmp     word [record + SIDE2 + DAMAGE], 100
        jb      .c1
        or      al, 2
.c1:    cmp     word [record + SIDE1 + CREW], 0
        jne     .c2
        or      al, 4
.c2:    cmp     word [record + KIND], 1
        je      .t
        cmp     word [record + SIDE2 + CREW], 0
        jne     .t
        or      al, 4
.t:     cmp     word [rounds], MAX_ROUNDS
        jb      .h
        or      al, 8
.h:     cmp     word [hurt], 0
        jne     .end
        or      al, 8           ; nobody can hurt anybody: timed out
.end:   mov     [over], al
        ret

; Side BX hits side BP, whose shield is at SI. AX = the hit (0: nothing).
hit:
        mov     ax, [bx + BEAMS]
        cmp     word [bx + AMMO], 0
        je      .apply
        mov     cx, [bx + TUBES]
        shl     cx, 1
        jcxz    .bays
        add     ax, cx
        dec     word [bx + AMMO]
        jmp     .apply
.bays:  mov     cx, [bx + BAYS]
        jcxz    .apply
        add     ax, cx
        dec     word [bx + AMMO]
.apply: push    ax
        mov     cx, [si]
        cmp     cx, ax
        jb      .through
        sub     [si], ax
        jmp     .done
.through:
        sub     ax, cx
        mov     word [si], 0
        mov     cx, ax          ; a quarter of what gets through is damage
        add     cx, 3
        shr     cx, 2
        add     [bp + DAMAGE], cx
        cmp     word [bp + DAMAGE], 100
        jbe     .crew
        mov     word [bp + DAMAGE], 100
.crew:  cmp     bp, record + SIDE2
        jne     .kill
        cmp     word [record + KIND], 1
        je      .done           ; the planet's people are not counted
.kill:  mov     cx, [bp + CREW]
        shr     ax, 1           ; and a quarter of it kills crew
        shr     ax, 1
        sub     cx, ax
        jae     .set
        xor     cx, cx
.set:   mov     [bp + CREW], cx
.done:  pop     ax
        ret

; The fire between the sides on row 11, changing from round to round.
draw_beams:
        mov     al, '-'
        test    word [rounds], 1
        jz      .fill
        mov     al, '='
.fill:  mov     di, (11 * 80 + 33) * 2
        mov     cx, 15
.next:  mov     [es:di], al
        mov     byte [es:di + 1], 0x1e
        add     di, 2
        loop    .next
        ret

; The figures of both sides in rows 16 to 19.
show_figures:
        mov     bx, record + SIDE1
        mov     si, record + SHIELD1
        mov     di, 27 * 2
        call    side_figures
        mov     bx, record + SIDE2
        mov     si, record + SHIELD1 + 2
        mov     di, 66 * 2
        call    side_figures
        ret

; Side BX, shield at SI, column offset DI.
side_figures:
        push    di
        add     di, 16 * 160
        mov     ax, [si]
        mov     cx, 3
        call    put_number
        pop     di
        push    di
        add     di, 17 * 160
        mov     ax, [bx + DAMAGE]
        mov     cx, 2
        cmp     ax, 100
        jb      .damage
        call    put_blank       ; destroyed
        jmp     .crew
.damage:
        call    put_number
.crew:  pop     di
        push    di
        add     di, 18 * 160
        mov     ax, [bx + CREW]
        mov     cx, 4
        call    put_number
        pop     di
        push    di
        add     di, 19 * 160
        mov     ax, [bx + AMMO]
        mov     cx, 4
        call    put_number
        pop     di
        ret

; Writes AX in decimal at ES:DI, left-aligned in CX cells, blanks after it.
put_number:
        push    bx
        push    dx
        push    si
        mov     si, digits + 6
        mov     bx, 10
.div:   xor     dx, dx
        div     bx
        add     dl, '0'
        dec     si
        mov     [si], dl
        or      ax, ax
        jnz     .div
.out:   cmp     si, digits + 6
        je      .pad
        jcxz    .done
        mov     al, [si]
        mov     [es:di], al
        add     di, 2
        inc     si
        dec     cx
        jmp     .out
.pad:   call    put_blank
.done:  pop     si
        pop     dx
        pop     bx
        ret

; CX blanks at ES:DI.
put_blank:
        jcxz    .done
.next:  mov     byte [es:di], ' '
        add     di, 2
        loop    .next
.done:  ret

; The zero-ended text at DS:SI at ES:DI, in the attribute already there.
put_text:
        lodsb
        or      al, al
        jz      .done
        mov     [es:di], al
        add     di, 2
        jmp     put_text
.done:  ret

; The screen: title, names, labels.
draw_frame:
        xor     di, di
        mov     cx, 80 * 25
        mov     ax, 0x1720
        rep     stosw
        mov     si, title_text
        mov     di, (2 * 80 + 30) * 2
        call    put_text
        mov     si, record + SIDE1
        mov     di, (6 * 80 + 5) * 2
        call    put_name
        mov     si, record + SIDE2
        mov     di, (6 * 80 + 44) * 2
        call    put_name
        mov     bx, 16 * 160 + 17 * 2
        call    labels
        mov     bx, 16 * 160 + 56 * 2
        call    labels
        ret

labels: mov     si, shield_text
        mov     di, bx
        call    put_text
        mov     si, damage_text
        lea     di, [bx + 160]
        call    put_text
        mov     si, crew_text
        lea     di, [bx + 320]
        call    put_text
        mov     si, ammo_text
        lea     di, [bx + 480]
        call    put_text
        ret

; 20 characters of a name at DS:SI to ES:DI.
put_name:
        mov     cx, 20
.next:  lodsb
        cmp     al, 32
        jae     .ok
        mov     al, ' '
.ok:    mov     [es:di], al
        add     di, 2
        loop    .next
        ret

init_name       db 'vcrinit.tmp', 0
record_name     db 'vcr11.dat', 0
planets_name    db 'planets.exe', 0
title_text      db 'Combat Recording', 0
press_text      db 'Press Enter to begin', 0
blank_text      db '                    ', 0
esc_text        db 'Press Esc twice     ', 0
over_text       db 'Combat over', 0
missing_text    db 'No combat to show: vcrinit.tmp and vcr11.dat', 0
shield_text     db 'Shield', 0
damage_text     db 'Damage', 0
crew_text       db 'Crew', 0
ammo_text       db 'Ammo', 0
param_tail      db 8, ' QUIET 1', 13
param_block     dw 0, param_tail + 0, 0, 0x5c, 0, 0x6c, 0
                ; (the tail's segment is filled in at run time)
digits          times 6 db 0
psp             dw 0
start_tick      dw 0
rounds          dw 0
hurt            dw 0
over            db 0
init_buf        times 8 db 0
count           dw 0
record          times 100 db 0
        MZ_END
