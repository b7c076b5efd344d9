; The runtime sampler: what a program built with a compiler of its time relies on.
; It writes what it saw into SAMPLER.OUT, a word each:
;   0 ticks its own INT 1Ch hook counted while the BIOS count went up by 18
;   2 loops of a delay calibration in one tick (low word), 4 (high word)
;   6 the first file step that failed (0: none)
;   8 the first memory step that failed (0: none)
;  10 the return code of the DOS child CHILD.COM, 12 of the native child NATIVE.EXE
;  14 the year, 16 hour and minute (CH:CL of the time of day)
;  18 1 when its own INT 0 handler saw a divide by zero and it went on
;  20 the return code of COMMAND.COM /C CHILD (the child's)
STACK_SIZE equ 1024
%define RELOCATION_COUNT 1
%macro RELOCATIONS 0
        dw      fix + 1, 0
%endmacro
%include "mz.inc"

start:
fix:    mov     ax, 0
        mov     ds, ax
        mov     [psp], es
        ; Keep only what we use, so that the children fit.
        mov     bx, (mz_stack_top + 15) / 16 + 16
        mov     ah, 0x4a
        int     0x21

        ; --- ticks through our own INT 1Ch, chained to the one before
        mov     ax, 0x351c
        int     0x21
        mov     [old1c], bx
        mov     [old1c + 2], es
        mov     dx, tick_hook
        mov     ax, 0x251c
        int     0x21
        mov     ax, 0x40
        mov     es, ax
        mov     si, [es:0x6c]
.ticks: sti
        hlt
        mov     ax, [es:0x6c]
        sub     ax, si
        cmp     ax, 18
        jb      .ticks
        mov     ax, [ticks]
        mov     [out_ticks], ax
        push    ds
        lds     dx, [old1c]
        mov     ax, 0x251c
        int     0x21
        pop     ds

        ; --- a delay calibration: loops until the tick count changes
        mov     bl, [es:0x6c]
.edge:  cmp     bl, [es:0x6c]
        je      .edge
        mov     bl, [es:0x6c]
        xor     ax, ax
        xor     dx, dx
.count: add     ax, 1
        adc     dx, 0
        cmp     bl, [es:0x6c]
        je      .count
        mov     [out_loops], ax
        mov     [out_loops + 2], dx

        push    ds
        pop     es
        call    file_steps
        mov     [out_files], ax
        call    memory_steps
        mov     [out_memory], ax

        ; --- children
        mov     dx, child_name
        call    run_child
        mov     [out_child], ax
        mov     dx, native_name
        call    run_child
        mov     [out_native], ax
        mov     word [param_block + 2], command_tail
        mov     dx, command_name
        call    run_child
        mov     [out_command], ax
        mov     word [param_block + 2], empty_tail

        ; --- date and time
        mov     ah, 0x2a
        int     0x21
        mov     [out_year], cx
        mov     ah, 0x2c
        int     0x21
        mov     [out_time], cx

        ; --- a divide by zero through our own INT 0
        mov     ax, 0x3500
        int     0x21
        mov     [old0], bx
        mov     [old0 + 2], es
        mov     dx, divide_hook
        mov     ax, 0x2500
        int     0x21
        mov     ax, 1234
        xor     bl, bl
        div     bl              ; 2 bytes: the handler steps over them
        push    ds
        lds     dx, [old0]
        mov     ax, 0x2500
        int     0x21
        pop     ds

        ; --- the report
        push    ds
        pop     es
        mov     dx, out_name
        xor     cx, cx
        mov     ah, 0x3c
        int     0x21
        jc      .end
        mov     bx, ax
        mov     dx, out_ticks
        mov     cx, out_end - out_ticks
        mov     ah, 0x40
        int     0x21
        mov     ah, 0x3e
        int     0x21
.end:   mov     ax, 0x4c00
        int     0x21

tick_hook:
        inc     word [cs:ticks]
        jmp     far [cs:old1c]

divide_hook:
        push    bp
        mov     bp, sp
        add     word [bp + 2], 2
        pop     bp
        mov     word [cs:out_divide], 1
        iret

; Starts the program named at DX with no tail; AX = its return code (FFFFh when it
; could not start).
run_child:
        mov     [param_block + 4], ds
        push    ds
        pop     es
        mov     bx, param_block
        mov     ax, 0x4b00
        int     0x21
        mov     ax, 0xffff
        jc      .done
        mov     ah, 0x4d
        int     0x21
        xor     ah, ah
.done:  ret

; AX = the first step that failed, 0 when all went as DOS does it.
%macro STEP 1
        mov     word [step], %1
%endmacro
file_steps:
        STEP    1               ; a file that is there for the rename below
        mov     dx, exist_name
        xor     cx, cx
        mov     ah, 0x3c
        int     0x21
        jc      .fail
        mov     bx, ax
        mov     ah, 0x3e
        int     0x21
        STEP    2               ; create and write 16 bytes
        mov     dx, tmp_name
        xor     cx, cx
        mov     ah, 0x3c
        int     0x21
        jc      .fail
        mov     [handle], ax
        mov     bx, ax
        mov     dx, alphabet
        mov     cx, 16
        mov     ah, 0x40
        int     0x21
        jc      .fail
        cmp     ax, 16
        jne     .fail
        STEP    3               ; seek to 4 and read EFGH
        mov     bx, [handle]
        xor     cx, cx
        mov     dx, 4
        mov     ax, 0x4200
        int     0x21
        jc      .fail
        mov     dx, buffer
        mov     cx, 4
        mov     ah, 0x3f
        int     0x21
        jc      .fail
        cmp     word [buffer], 'EF'
        jne     .fail
        cmp     word [buffer + 2], 'GH'
        jne     .fail
        STEP    4               ; 2 back from the end: a read of 10 gets 2
        mov     bx, [handle]
        mov     cx, 0xffff
        mov     dx, 0xfffe
        mov     ax, 0x4202
        int     0x21
        jc      .fail
        cmp     ax, 14
        jne     .fail
        mov     dx, buffer
        mov     cx, 10
        mov     ah, 0x3f
        int     0x21
        jc      .fail
        cmp     ax, 2
        jne     .fail
        STEP    5
        mov     bx, [handle]
        mov     ah, 0x3e
        int     0x21
        jc      .fail
        STEP    6               ; a rename onto a file that is there fails
        mov     dx, tmp_name
        mov     di, exist_name
        mov     ah, 0x56
        int     0x21
        jnc     .fail
        cmp     ax, 5
        jne     .fail
        STEP    7               ; a rename to a free name works
        mov     dx, tmp_name
        mov     di, tmp2_name
        mov     ah, 0x56
        int     0x21
        jc      .fail
        STEP    8               ; deleted, then missing
        mov     dx, tmp2_name
        mov     ah, 0x41
        int     0x21
        jc      .fail
        mov     dx, exist_name
        mov     ah, 0x41
        int     0x21
        jc      .fail
        mov     dx, tmp2_name
        mov     ax, 0x3d00
        int     0x21
        jnc     .fail
        cmp     ax, 2
        jne     .fail
        xor     ax, ax
        ret
.fail:  mov     ax, [step]
        ret

memory_steps:
        STEP    1               ; all of it: error 8 and the largest block
        mov     bx, 0xffff
        mov     ah, 0x48
        int     0x21
        jnc     .fail
        cmp     ax, 8
        jne     .fail
        cmp     bx, 0x1000
        jb      .fail
        STEP    2
        mov     bx, 0x100
        mov     ah, 0x48
        int     0x21
        jc      .fail
        mov     es, ax
        STEP    3               ; it grows, and its memory holds what is put there
        mov     bx, 0x200
        mov     ah, 0x4a
        int     0x21
        jc      .fail
        mov     word [es:0x1ffe], 0xbeef
        cmp     word [es:0x1ffe], 0xbeef
        jne     .fail
        STEP    4
        mov     ah, 0x49
        int     0x21
        jc      .fail
        push    ds
        pop     es
        xor     ax, ax
        ret
.fail:  push    ds
        pop     es
        mov     ax, [step]
        ret

child_name      db 'CHILD.COM', 0
native_name     db 'NATIVE.EXE', 0
exist_name      db 'EXIST.TMP', 0
tmp_name        db 'SAMPLE.TMP', 0
tmp2_name       db 'SAMPLE2.TMP', 0
out_name        db 'SAMPLER.OUT', 0
alphabet        db 'ABCDEFGHIJKLMNOP'
empty_tail      db 0, 13
command_name    db 'C:\COMMAND.COM', 0
command_tail    db 9, ' /C CHILD', 13
param_block     dw 0, empty_tail, 0, 0x5c, 0, 0x6c, 0
psp             dw 0
old1c           dd 0
old0            dd 0
ticks           dw 0
handle          dw 0
step            dw 0
buffer          times 16 db 0
out_ticks       dw 0
out_loops       dd 0
out_files       dw 0xffff
out_memory      dw 0xffff
out_child       dw 0xffff
out_native      dw 0xffff
out_year        dw 0
out_time        dw 0
out_divide      dw 0
out_command     dw 0xffff
out_end:
        MZ_END
