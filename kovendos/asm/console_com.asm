; Console output as DOS gives it: a TAB goes to the next multiple of 8 columns, what
; goes to handle 1 is standard output and to handle 2 standard error; a key read with
; echo (01h) shows on the screen only. Writes "a<TAB>b" and a line through handle 1,
; "to error" through handle 2, "c<TAB>d" through 09h, and ends with the key's code.
        org     0x100
        mov     ah, 0x40
        mov     bx, 1
        mov     cx, out1len
        mov     dx, out1
        int     0x21
        mov     ah, 0x40
        mov     bx, 2
        mov     cx, out2len
        mov     dx, out2
        int     0x21
        mov     ah, 0x09
        mov     dx, out3
        int     0x21
        mov     ah, 0x01
        int     0x21
        mov     ah, 0x4c
        int     0x21

out1:   db      "a", 9, "b", 13, 10
out1len equ     $ - out1
out2:   db      "to error", 13, 10
out2len equ     $ - out2
out3:   db      "1234567c", 9, "d", 13, 10, "$"
