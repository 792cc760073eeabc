; Waits, without a call, for the BIOS's tick count (0040:006C) to change twice: the clock moves
; while a program computes. Exit code 0.
        org     100h
        mov     ax, 40h
        mov     es, ax
        mov     cx, 2
.again: mov     ax, [es:6Ch]
.wait:  cmp     ax, [es:6Ch]
        je      .wait
        loop    .again
        mov     ax, 4C00h
        int     21h
