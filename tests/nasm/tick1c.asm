; Hooks INT 1Ch, the BIOS's call at each tick, and waits for three of them: with HLT (the tail
; "H"), or asking the keyboard BIOS whether a key waits. Exit code: the ticks its handler
; counted when it ended (3), + 16 when the BIOS's tick count moved on meanwhile.
        org     100h
        mov     ax, 351Ch
        int     21h
        mov     [old], bx
        mov     [old + 2], es
        mov     dx, on_tick
        mov     ax, 251Ch
        int     21h
        mov     ax, 40h
        mov     es, ax
        mov     ax, [es:6Ch]
        mov     [start], ax
        sti
.wait:  cmp     byte [81h + 1], 'H'
        jne     .ask
        hlt
        jmp     .check
.ask:   mov     ah, 1
        int     16h
.check: cmp     byte [count], 3
        jb      .wait
        mov     ax, [es:6Ch]
        cmp     ax, [start]
        je      .done
        or      byte [count], 16
.done:  push    ds
        lds     dx, [old]
        mov     ax, 251Ch
        int     21h
        pop     ds
        mov     al, [count]
        mov     ah, 4Ch
        int     21h
on_tick:
        inc     byte [cs:count]
        iret
old:    dd      0
start:  dw      0
count:  db      0
