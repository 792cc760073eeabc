; Hooks INT 08h, the timer's interrupt, counting and handing each on to the BIOS's handler it
; found, and waits with HLT for three. Exit code: the ticks counted (3), + 16 when the BIOS's
; count moved on with them (the BIOS got them).
        org     100h
        mov     ax, 3508h
        int     21h
        mov     [old], bx
        mov     [old + 2], es
        mov     dx, on_timer
        mov     ax, 2508h
        int     21h
        mov     ax, 40h
        mov     es, ax
        mov     ax, [es:6Ch]
        mov     [start], ax
        sti
.wait:  hlt
        cmp     byte [count], 3
        jb      .wait
        mov     ax, [es:6Ch]
        cmp     ax, [start]
        je      .done
        or      byte [count], 16
.done:  push    ds
        lds     dx, [old]
        mov     ax, 2508h
        int     21h
        pop     ds
        mov     al, [count]
        mov     ah, 4Ch
        int     21h
on_timer:
        inc     byte [cs:count]
        jmp     far [cs:old]
old:    dd      0
start:  dw      0
count:  db      0
